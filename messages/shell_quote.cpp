/*
 * Walks the bytes one locale character at a time, copies what prints, escapes the rest, and
 * switches between '...' and $'...' only where the kind changes.
 */
#include "messages/shell_quote.h"

#include "messages/escapes.h"

#include <cwchar>
#include <cwctype>

namespace okikae::messages {

namespace {

struct Character {
  std::size_t length = 0;  // 0: the bytes start no character of the locale
  wint_t wide = 0;
};

Character CharacterAt(std::string_view rest) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
  // A NUL, an invalid sequence and one cut short all count as no character, so the caller escapes
  // a single byte.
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
    const bool bidi = character.length > 0 && IsBidiControl(static_cast<char32_t>(character.wide));
    if (character.length > 0 && !bidi && std::iswprint(character.wide)) {
      // An a, a line break and a b come out as 'a'$'\n''b'.
      if (!quoted) out += "''";  // closes $'...', opens '...'
      quoted = true;
      // No quote can stand inside '...', so it's becomes 'it'\''s'.
      if (bytes[0] == '\'') out += "'\\''";
      else out.append(bytes.substr(0, character.length));
      bytes.remove_prefix(character.length);
      continue;
    }
    if (quoted) out += "'$'";
    quoted = false;
    if (bidi) {
      out += EscapedCharacter(static_cast<char32_t>(character.wide));
      bytes.remove_prefix(character.length);
      continue;
    }
    out += EscapedByte(static_cast<unsigned char>(bytes[0]));
    // Dropping one byte lets decoding resume at the next, which may start a valid character.
    bytes.remove_prefix(1);
  }
  out += "'";
  return out;
}

}  // namespace okikae::messages
