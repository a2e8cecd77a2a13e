#include "cli/code_page_conversion.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "charsets/code_page_charsets.h"
#include "charsets/jis_forms.h"
#include "cli/code_page_differences.h"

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

// The first character of `bytes` as the C library decodes it, and how many
// bytes it takes: one unit of output at most.
std::optional<LeadingCharacter> DecodeFirst(iconv_t converter, std::string_view bytes) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char32_t character = 0;
  char* in_next = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_next = reinterpret_cast<char*>(&character);
  std::size_t out_left = sizeof character;
  // With room for one character it stops after the first (E2BIG), or at the
  // end of the bytes; anything else leaves the room empty.
  iconv(converter, &in_next, &in_left, &out_next, &out_left);
  if (out_left == 0) return LeadingCharacter{character, bytes.size() - in_left};
  return std::nullopt;
}

}  // namespace

CodePageConversion::CodePageConversion(unsigned code_page)
    : code_page_(code_page),
      single_byte_(charsets::IsSingleByte(code_page)),
      drops_leading_byte_order_mark_(charsets::IconvNameOfCodePage(code_page) == "UTF-8"),
      to_bytes_(OpenEncoder(charsets::IconvNameOfCodePage(code_page))),
      to_characters_(OpenDecoder(charsets::IconvNameOfCodePage(code_page))) {}

CodePageConversion::~CodePageConversion() {
  if (to_bytes_ != kNoConverter) iconv_close(to_bytes_);
  if (to_characters_ != kNoConverter) iconv_close(to_characters_);
}

// One character at a time, so that no converter composes or decomposes
// across characters (the C library's CP1255 and CP1258 would), and a
// single-byte code page gives each character one byte.
std::optional<std::string> CodePageConversion::EncodeCharacter(char32_t c) const {
  if (std::optional<std::string> window = WindowBytesOfCharacter(code_page_, c)) {
    if (window->empty()) return std::nullopt;
    return window;
  }
  std::optional<std::string> bytes =
      Convert(to_bytes_, std::string_view(reinterpret_cast<const char*>(&c), sizeof c));
  if (!bytes || bytes->empty() || (single_byte_ && bytes->size() != 1)) return std::nullopt;
  return bytes;
}

std::optional<LeadingCharacter> CodePageConversion::DecodeCharacter(std::string_view bytes) const {
  if (std::optional<LeadingCharacter> window = WindowCharacterOfBytes(code_page_, bytes)) return window;
  if (!single_byte_) return DecodeFirst(to_characters_, bytes);
  const std::optional<std::string> unit = Convert(to_characters_, bytes.substr(0, 1));
  if (!unit || unit->size() != sizeof(char32_t)) return std::nullopt;
  char32_t character = 0;
  std::memcpy(&character, unit->data(), sizeof character);
  return LeadingCharacter{character, 1};
}

std::optional<std::string> CodePageConversion::EncodeExactly(std::u32string_view text) const {
  std::string out;
  for (char32_t c : text) {
    const std::optional<std::string> bytes = EncodeCharacter(c);
    if (!bytes) return std::nullopt;
    out += *bytes;
  }
  return out;
}

std::optional<std::u32string> CodePageConversion::DecodeExactly(std::string_view bytes) const {
  std::u32string text;
  while (!bytes.empty()) {
    const std::optional<LeadingCharacter> first = DecodeCharacter(bytes);
    if (!first) return std::nullopt;
    text += first->character;
    bytes.remove_prefix(first->length);
  }
  if (drops_leading_byte_order_mark_ && text.starts_with(U'\uFEFF')) text.erase(0, 1);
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
