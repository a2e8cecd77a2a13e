#pragma once
// Paths in messages, quoted as GNU tools quote them for a shell
// (ls --quoting-style=shell-escape-always): in single quotes, with every
// character the locale cannot print written as $'\r', $'\n', $'\351', so that
// a CR, a line break or a byte that is no text in the locale shows.
#include <string>
#include <string_view>

namespace okikae::messages {

// Under the process's current C locale (its LC_CTYPE decides what prints).
std::string ShellQuote(std::string_view bytes);

}  // namespace okikae::messages
