#pragma once
// The system's reason for a refused call (strerror), in the user's language
// where the system has a translation, always as UTF-8 so that it can stand
// in a failure's UTF-8 message.
#include <string>

namespace okikae {

// The reason for `error_number` under the user's message locale (LC_ALL,
// then LC_MESSAGES, then LANG); English where that locale is not installed
// or has no translation.
std::string SystemErrorText(int error_number);

}  // namespace okikae
