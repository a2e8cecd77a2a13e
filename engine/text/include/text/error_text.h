#pragma once
#include <string>
#include <string_view>

namespace okikae {

// The text the error box shows for a failure's message: a full stop is
// appended unless the message is empty or its last character (a two-byte
// character counts whole) compares, as unsigned bytes, no greater than ".".
std::string ErrorBoxText(std::string_view message);

}  // namespace okikae
