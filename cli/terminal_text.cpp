/*
 * Turns a file's bytes into text a terminal can show without acting on it. Shown cuts the bytes at
 * control bytes, AppendDecoded decodes each stretch between them, and AppendCharacters escapes or
 * encodes the resulting characters. All append to one string, in input order.
 */
#include "cli/terminal_text.h"

#include <algorithm>

#include "messages/escapes.h"

namespace okikae::cli {

namespace {

// The longest character of any code page the run can be in, in bytes.
constexpr std::size_t kLongestCharacter = 4;

// Bytes from 0x80 up are left to the decoder, since they may be part of a longer character.
bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// What prints, yet must not reach the terminal as it is.
bool IsEscapedCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         messages::IsBidiControl(c);
}

bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

std::string PrintableAscii() {
  std::string bytes;
  for (unsigned char byte = 0x20; byte < 0x7F; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

}  // namespace

TerminalText::TerminalText(unsigned run_code_page, unsigned terminal_code_page)
    : run_(run_code_page), terminal_(terminal_code_page) {
  const std::string ascii = PrintableAscii();
  const std::optional<std::u32string> text = run_.DecodeValid(ascii);
  // One printable byte that does not come back the same turns the shortcut off for all of them.
  ascii_as_is_ = text && terminal_.EncodeHeld(*text) == ascii;
}

std::string TerminalText::Shown(TextView bytes) const {
  if (ascii_as_is_ && std::all_of(bytes.begin(), bytes.end(), [](char byte) {
        return IsPrintableAscii(static_cast<unsigned char>(byte));
      }))
    return std::string(bytes);
  std::string out;
  std::size_t from = 0;
  // Runs one step past the end to flush the last stretch: for ESC [2J, ESC is escaped at p = 0 and
  // "[2J" is decoded at p = 4.
  for (std::size_t p = 0; p <= bytes.size(); ++p) {
    if (p < bytes.size() && !IsControlByte(static_cast<unsigned char>(bytes[p]))) continue;
    AppendDecoded(bytes.substr(from, p - from), out);
    if (p < bytes.size()) out += messages::EscapedByte(static_cast<unsigned char>(bytes[p]));
    from = p + 1;
  }
  return out;
}

// Bytes with no control byte among them: decoded whole when they are text,
// else character by character, the bytes that begin none escaped.
void TerminalText::AppendDecoded(TextView bytes, std::string& out) const {
  if (bytes.empty()) return;
  if (std::optional<std::u32string> text = run_.DecodeValid(bytes)) {
    AppendCharacters(*text, out);
    return;
  }
  std::size_t p = 0;
  while (p < bytes.size()) {
    std::size_t length = 1;
    std::optional<std::u32string> one;
    for (; length <= kLongestCharacter && p + length <= bytes.size(); ++length) {
      one = run_.DecodeValid(bytes.substr(p, length));
      if (one && one->size() == 1) break;
      // Otherwise a last try that decoded to several characters would pass for one after the loop,
      // with length already one too far.
      one.reset();
    }
    if (one) {
      AppendCharacters(*one, out);
      p += length;
    } else {
      out += messages::EscapedByte(static_cast<unsigned char>(bytes[p]));
      // Only one byte is given up, so a character starting at the next is still found.
      ++p;
    }
  }
}

void TerminalText::AppendCharacters(std::u32string_view text, std::string& out) const {
  std::size_t from = 0;
  auto flush = [&](std::size_t to) {
    const std::u32string_view run = text.substr(from, to - from);
    if (run.empty()) return;
    if (std::optional<std::string> bytes = terminal_.EncodeHeld(run)) {
      out += *bytes;
      return;
    }
    // Something in the stretch cannot be encoded: going one by one escapes only those characters
    // and keeps the others.
    for (const char32_t c : run) {
      std::optional<std::string> one = terminal_.EncodeHeld(std::u32string_view(&c, 1));
      out += one ? *one : messages::EscapedCharacter(c);
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsEscapedCharacter(text[i])) continue;
    flush(i);
    out += messages::EscapedCharacter(text[i]);
    from = i + 1;
  }
  flush(text.size());
}

}  // namespace okikae::cli
