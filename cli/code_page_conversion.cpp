#include "cli/code_page_conversion.h"

#include "charsets/code_page_charsets.h"
#include "charsets/jis_forms.h"
#include "charsets/johab_converter.h"
#include "cli/icu_converter.h"

namespace okikae::cli {

namespace {

std::unique_ptr<const charsets::CharacterConverter> ConverterOf(const std::string& charset) {
  if (charset == charsets::kJohabCharset) return std::make_unique<charsets::JohabConverter>();
  return std::make_unique<IcuConverter>(charset);
}

}  // namespace

CodePageConversion::CodePageConversion(unsigned code_page)
    : code_page_(code_page),
      drops_leading_byte_order_mark_(charsets::CharsetNameOfCodePage(code_page) == "UTF-8"),
      converter_(ConverterOf(charsets::CharsetNameOfCodePage(code_page))) {}

std::optional<std::u32string> CodePageConversion::DecodeExactly(std::string_view bytes) const {
  std::optional<std::u32string> text = converter_->Decode(bytes);
  if (text && drops_leading_byte_order_mark_ && text->starts_with(U'\uFEFF')) text->erase(0, 1);
  return text;
}

// As the window's boxes: the whole text at once, and only a text that comes
// back unchanged is held (a converter may give bytes that stand for another
// character, its best fit).
std::optional<std::string> CodePageConversion::EncodeHeld(std::u32string_view text) const {
  std::u32string folded(text);
  if (charsets::FoldsJisForms(code_page_))
    for (char32_t& c : folded) c = charsets::FoldJisFormToCp932(c);
  std::optional<std::string> bytes = converter_->Encode(folded);
  if (!bytes || (bytes->empty() && !folded.empty()) || DecodeExactly(*bytes) != folded) return std::nullopt;
  return bytes;
}

std::optional<std::u32string> CodePageConversion::DecodeValid(std::string_view bytes) const {
  std::optional<std::u32string> text = DecodeExactly(bytes);
  if (!text || converter_->Encode(*text) != bytes) return std::nullopt;
  return text;
}

}  // namespace okikae::cli
