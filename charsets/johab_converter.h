#pragma once
// Code page 1361 (Johab) with the C library's converter, for both programs:
// ICU, which every other code page is converted with, has no Johab. 5C is
// the backslash, as on Windows.
#include <iconv.h>

#include "charsets/character_converter.h"

namespace okikae::charsets {

class JohabConverter final : public CharacterConverter {
 public:
  JohabConverter();
  ~JohabConverter() override;
  JohabConverter(const JohabConverter&) = delete;
  JohabConverter& operator=(const JohabConverter&) = delete;

  std::optional<std::string> Encode(std::u32string_view text) const override;
  std::optional<std::u32string> Decode(std::string_view bytes) const override;
  // The bytes as characters for showing them: a sequence that does not
  // decode shows as U+FFFD, one for each of its bytes.
  std::u32string DecodeShown(std::string_view bytes) const;

 private:
  iconv_t to_bytes_;
  iconv_t to_characters_;
};

}  // namespace okikae::charsets
