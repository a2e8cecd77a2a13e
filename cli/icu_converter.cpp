#include "cli/icu_converter.h"

#include <stdexcept>

namespace okikae::cli {

namespace {

constexpr char32_t kFirstOutsideFirstPlane = 0x10000;
constexpr char32_t kLastCharacter = 0x10FFFF;

// The converter of `name`, stopping where the window's would substitute and
// count a substitution (an unassigned, illegal or irregular sequence);
// nullptr when ICU knows no such name.
UConverter* Open(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return converter;
}

UConverter* OpenOrUtf8(const std::string& charset) {
  if (UConverter* converter = Open(charset.c_str())) return converter;
  if (UConverter* converter = Open("UTF-8")) return converter;
  throw std::runtime_error("ICU has no UTF-8 converter");
}

// UTF-16, as ICU takes text: a lone surrogate stays one unit, as it is in
// a QString; nullopt for a value past the last character.
std::optional<std::u16string> AsUtf16(std::u32string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (char32_t c : text) {
    if (c > kLastCharacter) return std::nullopt;
    if (c < kFirstOutsideFirstPlane) {
      units += static_cast<char16_t>(c);
      continue;
    }
    units += static_cast<char16_t>(U16_LEAD(c));
    units += static_cast<char16_t>(U16_TRAIL(c));
  }
  return units;
}

std::u32string AsUtf32(std::u16string_view units) {
  std::u32string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
      text += static_cast<char32_t>(U16_GET_SUPPLEMENTARY(units[i], units[i + 1]));
      ++i;
      continue;
    }
    text += units[i];
  }
  return text;
}

}  // namespace

IcuConverter::IcuConverter(const std::string& charset) : converter_(OpenOrUtf8(charset)) {}

// ucnv_fromUChars and ucnv_toUChars reset the converter first and flush it at
// the end, so a text cut short is a failure too.
std::optional<std::string> IcuConverter::Encode(std::u32string_view text) const {
  const std::optional<std::u16string> units = AsUtf16(text);
  if (!units) return std::nullopt;
  const auto length = static_cast<int32_t>(units->size());
  std::string bytes(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter_.get())), '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(converter_.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                          units->data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

std::optional<std::u32string> IcuConverter::Decode(std::string_view bytes) const {
  // Room for a character of two units a byte, and the ending NUL ICU adds;
  // a converter that gives more says how much it needs.
  std::u16string units(2 * bytes.size() + 1, u'\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_toUChars(converter_.get(), units.data(), static_cast<int32_t>(units.size()),
                                          bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      units.resize(static_cast<std::size_t>(written) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    units.resize(static_cast<std::size_t>(written));
    return AsUtf32(units);
  }
}

}  // namespace okikae::cli
