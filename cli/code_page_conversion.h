#pragma once
// Typed text between a code page's bytes and its characters, with the
// converters the window takes (ICU's, and the C library's for Johab): the
// command line holds and refuses exactly the characters the window does.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "charsets/character_converter.h"

namespace okikae::cli {

class CodePageConversion {
 public:
  // An unknown code page converts as UTF-8, as in the window.
  explicit CodePageConversion(unsigned code_page);

  // The characters as bytes, the JIS forms folded under a Japanese code page
  // and nothing else changed; nullopt when the code page cannot hold one of
  // them (no bytes, or bytes that would not decode back to it).
  std::optional<std::string> EncodeHeld(std::u32string_view text) const;
  // The bytes as characters; nullopt when they are no text in the code page
  // (a byte that does not decode, or that would not encode back to itself).
  std::optional<std::u32string> DecodeValid(std::string_view bytes) const;

 private:
  std::optional<std::u32string> DecodeExactly(std::string_view bytes) const;

  unsigned code_page_;
  // As the window's UTF-8 decoder, which takes a leading U+FEFF for a byte
  // order mark: such a text is no text it holds.
  bool drops_leading_byte_order_mark_;
  std::unique_ptr<const charsets::CharacterConverter> converter_;
};

}  // namespace okikae::cli
