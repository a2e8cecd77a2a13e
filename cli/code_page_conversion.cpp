#include "cli/code_page_conversion.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "charsets/code_page_charsets.h"
#include "charsets/jis_forms.h"

namespace okikae::cli {

namespace {

// Characters as the converters take them: one 32-bit unit each, in the
// machine's own byte order.
constexpr const char* kCharacters = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The converters of `charset`, or of UTF-8 where the C library has none by
// that name.
iconv_t OpenEncoder(const std::string& charset) {
  const iconv_t converter = iconv_open(charset.c_str(), kCharacters);
  return converter != kNoConverter ? converter : iconv_open("UTF-8", kCharacters);
}

iconv_t OpenDecoder(const std::string& charset) {
  const iconv_t converter = iconv_open(kCharacters, charset.c_str());
  return converter != kNoConverter ? converter : iconv_open(kCharacters, "UTF-8");
}

// `in` converted whole, the converter's state flushed at the end; nullopt
// when it stops at a sequence it cannot convert or that is cut short.
std::optional<std::string> Convert(iconv_t converter, std::string_view in) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 16, '\0');
  char* in_next = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  std::size_t done = 0;
  bool flushing = false;
  for (;;) {
    char* out_next = out.data() + done;
    std::size_t out_left = out.size() - done;
    const std::size_t result = flushing ? iconv(converter, nullptr, nullptr, &out_next, &out_left)
                                        : iconv(converter, &in_next, &in_left, &out_next, &out_left);
    done = out.size() - out_left;
    if (result != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno != E2BIG) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(done);
  return out;
}

std::string_view BytesOf(std::u32string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t)};
}

}  // namespace

CodePageConversion::CodePageConversion(unsigned code_page)
    : code_page_(code_page),
      to_bytes_(OpenEncoder(charsets::IconvNameOfCodePage(code_page))),
      to_characters_(OpenDecoder(charsets::IconvNameOfCodePage(code_page))) {}

CodePageConversion::~CodePageConversion() {
  if (to_bytes_ != kNoConverter) iconv_close(to_bytes_);
  if (to_characters_ != kNoConverter) iconv_close(to_characters_);
}

std::optional<std::string> CodePageConversion::EncodeExactly(std::u32string_view text) const {
  return Convert(to_bytes_, BytesOf(text));
}

std::optional<std::u32string> CodePageConversion::DecodeExactly(std::string_view bytes) const {
  const std::optional<std::string> units = Convert(to_characters_, bytes);
  if (!units) return std::nullopt;
  std::u32string text(units->size() / sizeof(char32_t), U'\0');
  std::memcpy(text.data(), units->data(), text.size() * sizeof(char32_t));
  return text;
}

std::optional<std::string> CodePageConversion::EncodeHeld(std::u32string_view text) const {
  std::u32string folded(text);
  if (charsets::FoldsJisForms(code_page_))
    for (char32_t& c : folded) c = charsets::FoldJisFormToCp932(c);
  std::optional<std::string> bytes = EncodeExactly(folded);
  if (!bytes || DecodeExactly(*bytes) != folded) return std::nullopt;
  return bytes;
}

std::optional<std::u32string> CodePageConversion::DecodeValid(std::string_view bytes) const {
  std::optional<std::u32string> text = DecodeExactly(bytes);
  if (!text || EncodeExactly(*text) != bytes) return std::nullopt;
  return text;
}

}  // namespace okikae::cli
