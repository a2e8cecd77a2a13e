#include "messages/shell_quote.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace okikae::messages {

namespace {

// The escape of one byte inside $'...'.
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
  const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                        static_cast<char>('0' + ((byte >> 3) & 7)),
                        static_cast<char>('0' + (byte & 7))};
  return std::string(octal, sizeof octal);
}

// Characters that print, yet reorder the text around them on a terminal that
// follows the Unicode bidirectional algorithm: a file name holding U+202E
// could show "exe.txt" as "txt.exe". The embeddings and overrides, the
// isolates, and the marks.
bool IsBidiControl(wint_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

// The escape of a bidirectional control inside $'...', as bash reads it back.
std::string EscapedBidiControl(wint_t c) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
  return escape;
}

struct Character {
  std::size_t length = 0;  // 0: the bytes start no character of the locale
  wint_t wide = 0;
};

Character CharacterAt(std::string_view rest) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
  if (length == 0 || length == static_cast<std::size_t>(-1) ||
      length == static_cast<std::size_t>(-2))
    return {};
  return {length, static_cast<wint_t>(wide)};
}

}  // namespace

std::string ShellQuote(std::string_view bytes) {
  std::string out = "'";
  bool quoted = true;  // inside '...' rather than $'...'
  while (!bytes.empty()) {
    const Character character = CharacterAt(bytes);
    const bool bidi = character.length > 0 && IsBidiControl(character.wide);
    if (character.length > 0 && !bidi && std::iswprint(character.wide)) {
      if (!quoted) out += "''";  // closes $'...', opens '...'
      quoted = true;
      if (bytes[0] == '\'') out += "'\\''";
      else out.append(bytes.substr(0, character.length));
      bytes.remove_prefix(character.length);
      continue;
    }
    if (quoted) out += "'$'";
    quoted = false;
    if (bidi) {
      out += EscapedBidiControl(character.wide);
      bytes.remove_prefix(character.length);
      continue;
    }
    out += EscapedByte(static_cast<unsigned char>(bytes[0]));
    bytes.remove_prefix(1);
  }
  out += "'";
  return out;
}

}  // namespace okikae::messages
