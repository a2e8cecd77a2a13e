#pragma once
// A code page with ICU's converter of that name: the one the window's Qt
// converters open, so that the command line holds and refuses the same
// characters as the same bytes: it fails where the window's converter
// substitutes and counts a substitution, which the window takes as a failure.
#include <unicode/ucnv.h>

#include <memory>
#include <string>

#include "charsets/character_converter.h"

namespace okikae::cli {

class IcuConverter final : public charsets::CharacterConverter {
 public:
  // `charset` as charsets::CharsetNameOfCodePage names it; UTF-8 where ICU
  // knows no such name, as the window falls back.
  explicit IcuConverter(const std::string& charset);

  std::optional<std::string> Encode(std::u32string_view text) const override;
  std::optional<std::u32string> Decode(std::string_view bytes) const override;

 private:
  struct Closer {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
  };
  std::unique_ptr<UConverter, Closer> converter_;
};

}  // namespace okikae::cli
