#pragma once
// Whole texts between characters and a code page's bytes, as a converter
// library converts them: nothing substituted, composed or decomposed.
#include <optional>
#include <string>
#include <string_view>

namespace okikae::charsets {

class CharacterConverter {
 public:
  virtual ~CharacterConverter() = default;

  // The characters as bytes; nullopt when one of them has none in the code
  // page (a lone surrogate included).
  virtual std::optional<std::string> Encode(std::u32string_view text) const = 0;
  // The bytes as characters; nullopt at a byte sequence that does not
  // decode, or that is cut short at the end.
  virtual std::optional<std::u32string> Decode(std::string_view bytes) const = 0;
};

}  // namespace okikae::charsets
