#pragma once
// The programs' messages on the terminal, in the user's language and the
// locale's code set: the C library's gettext with the domain "okikae". The
// message identifiers are the English texts; a locale that is not installed
// leaves them as they are, in ASCII.
#include <initializer_list>
#include <string>
#include <string_view>

namespace okikae::messages {

inline constexpr char kDomain[] = "okikae";

// Takes the locale from the environment and opens the catalogue: the one
// installed beside the program (bin/../share/locale), else the build
// folder's (locale/ beside the program), else the one of the install prefix.
void OpenCatalogue();

// The translation of an English message, converted to the locale's code set.
const char* Tr(const char* message);
// Marks a message written where it is not yet translated (a table of
// messages), so that the catalogue's sources gather it; Tr() it where it is said.
constexpr const char* Msgid(const char* message) { return message; }
// The form for `count` of a message with a singular and a plural.
const char* TrPlural(const char* singular, const char* plural, unsigned long count);

// The message with each "%s" replaced by the next argument, in order.
std::string Format(std::string_view message, std::initializer_list<std::string_view> arguments);

}  // namespace okikae::messages
