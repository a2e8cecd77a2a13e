#pragma once
// How a message writes what must not reach the terminal as it is, in the
// escapes of bash's $'...': one byte, and one character.
#include <string>

namespace okikae::messages {

// A byte: \r, \n, \t and the like for those that have a letter, else in
// octal (\033, \351).
std::string EscapedByte(unsigned char byte);

// Characters that print, yet reorder the text around them on a terminal that
// follows the Unicode bidirectional algorithm: a file name holding U+202E
// could show "exe.txt" as "txt.exe". The embeddings and overrides, the
// isolates, and the marks.
bool IsBidiControl(char32_t c);

// A character by its number: \u202E (\U0001F600 beyond the first plane).
std::string EscapedCharacter(char32_t c);

}  // namespace okikae::messages
