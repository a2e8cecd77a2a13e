#pragma once
#include <string>
#include <string_view>

#include "text/text_model.h"

namespace okikae::gui {

// The text the error box shows for a failure's message: a full stop is
// appended unless the message is empty or its last character (a two-byte
// character counts whole, as `model` reads the message) compares, as
// unsigned bytes, no greater than ".".
std::string ErrorBoxText(const TextModel& model, std::string_view message);

}  // namespace okikae::gui
