#include "messages/shell_quote.h"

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

// The length of the printable character at the start of `rest`, or 0 when
// it is no printable character of the locale.
std::size_t PrintableLength(std::string_view rest) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
  if (length == 0 || length == static_cast<std::size_t>(-1) ||
      length == static_cast<std::size_t>(-2))
    return 0;
  return std::iswprint(static_cast<wint_t>(wide)) ? length : 0;
}

}  // namespace

std::string ShellQuote(std::string_view bytes) {
  std::string out = "'";
  bool quoted = true;  // inside '...' rather than $'...'
  while (!bytes.empty()) {
    const std::size_t printable = PrintableLength(bytes);
    if (printable > 0) {
      if (!quoted) out += "''";  // closes $'...', opens '...'
      quoted = true;
      if (bytes[0] == '\'') out += "'\\''";
      else out.append(bytes.substr(0, printable));
      bytes.remove_prefix(printable);
      continue;
    }
    if (quoted) out += "'$'";
    quoted = false;
    out += EscapedByte(static_cast<unsigned char>(bytes[0]));
    bytes.remove_prefix(1);
  }
  out += "'";
  return out;
}

}  // namespace okikae::messages
