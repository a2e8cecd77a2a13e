#pragma once
// Every text from outside (a path, an option, a character) in a message,
// quoted as GNU tools quote them for a shell
// (ls --quoting-style=shell-escape-always): in single quotes, with every
// character the locale cannot print written as $'\r', $'\n', $'\033', $'\351',
// so that a control character (C0, C1, DEL), a line break or a byte that is
// no text in the locale shows instead of acting on the terminal. A
// bidirectional control (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F,
// U+061C), which prints but would reorder what surrounds it, is written
// $'\u202E'. Pasted into bash, the quoted text is the bytes again.
#include <string>
#include <string_view>

namespace okikae::messages {

// Under the process's current C locale (its LC_CTYPE decides what prints).
std::string ShellQuote(std::string_view bytes);

}  // namespace okikae::messages
