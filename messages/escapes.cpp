/*
 * Spells bytes and characters as backslash escapes in plain ASCII, and tells which characters
 * reorder text.
 */
#include "messages/escapes.h"

#include <cstdio>

namespace okikae::messages {

std::string EscapedByte(unsigned char byte) {
  switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: break;
  }
  // Always three digits, so a digit that follows is not read as part of the escape: 0xE9 gives 3,
  // 5, 1. The array has no terminating NUL, hence the explicit length.
  const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                        static_cast<char>('0' + ((byte >> 3) & 7)),
                        static_cast<char>('0' + (byte & 7))};
  return std::string(octal, sizeof octal);
}

bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

std::string EscapedCharacter(char32_t c) {
  // The longest escape, \U and eight digits, takes 11 bytes with its NUL.
  char escape[12];
  std::snprintf(escape, sizeof escape, c > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(c));
  return escape;
}

}  // namespace okikae::messages
