#include "charsets/johab_converter.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace okikae::charsets {

namespace {

// Characters as the C library's converters take them: one 32-bit unit each,
// in the machine's own byte order.
constexpr const char* kCharacters = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
constexpr const char* kJohab = "JOHAB";

// The C library reads 5C as the won sign, as KS X 1003 does; Windows, and
// the files its programs write, as the backslash, and hold no U+20A9.
constexpr char32_t kBackslash = U'\\';
constexpr char32_t kWonSign = U'\u20A9';

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

iconv_t OpenConverter(const char* to, const char* from) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == kNoConverter)
    throw std::runtime_error(std::string("the C library has no converter from ") + from + " to " + to);
  return converter;
}

// Where a conversion ended: at the end of its input, or at a sequence that
// does not convert.
enum class Ending { kInputEnded, kStopped };

// Converts from `*in_next` on, appending to `out`, until the input ends or
// a sequence does not convert (left at `*in_next`).
Ending ConvertOn(iconv_t converter, const char** in_next, std::size_t* in_left, std::string& out) {
  char buffer[256];
  for (;;) {
    char* out_next = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(converter, const_cast<char**>(in_next), in_left, &out_next, &out_left);
    out.append(buffer, out_next);
    if (result != kFailed) return Ending::kInputEnded;
    if (errno != E2BIG) return Ending::kStopped;
  }
}

std::optional<std::string> ConvertWhole(iconv_t converter, std::string_view in) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const char* in_next = in.data();
  std::size_t in_left = in.size();
  std::string out;
  if (ConvertOn(converter, &in_next, &in_left, out) == Ending::kStopped) return std::nullopt;
  return out;
}

// The C library's characters, its won sign read as Windows reads 5C.
std::u32string AsCharacters(std::string_view units) {
  std::u32string text(units.size() / sizeof(char32_t), U'\0');
  std::memcpy(text.data(), units.data(), text.size() * sizeof(char32_t));
  for (char32_t& c : text)
    if (c == kWonSign) c = kBackslash;
  return text;
}

// The characters as the C library is to hold them: a backslash as the won
// sign (5C); nullopt for a won sign, which Windows's Johab does not hold.
std::optional<std::u32string> AsLibraryCharacters(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) {
    if (c == kWonSign) return std::nullopt;
    if (c == kBackslash) c = kWonSign;
  }
  return out;
}

}  // namespace

JohabConverter::JohabConverter()
    : to_bytes_(OpenConverter(kJohab, kCharacters)), to_characters_(OpenConverter(kCharacters, kJohab)) {}

JohabConverter::~JohabConverter() {
  iconv_close(to_bytes_);
  iconv_close(to_characters_);
}

std::optional<std::string> JohabConverter::Encode(std::u32string_view text) const {
  const std::optional<std::u32string> held = AsLibraryCharacters(text);
  if (!held) return std::nullopt;
  return ConvertWhole(to_bytes_, std::string_view(reinterpret_cast<const char*>(held->data()),
                                                  held->size() * sizeof(char32_t)));
}

std::optional<std::u32string> JohabConverter::Decode(std::string_view bytes) const {
  const std::optional<std::string> units = ConvertWhole(to_characters_, bytes);
  if (!units) return std::nullopt;
  return AsCharacters(*units);
}

std::u32string JohabConverter::DecodeShown(std::string_view bytes) const {
  iconv(to_characters_, nullptr, nullptr, nullptr, nullptr);
  const char* in_next = bytes.data();
  std::size_t in_left = bytes.size();
  std::string units;
  while (ConvertOn(to_characters_, &in_next, &in_left, units) == Ending::kStopped) {
    const char32_t substitute = U'\uFFFD';
    units.append(reinterpret_cast<const char*>(&substitute), sizeof substitute);
    ++in_next;
    --in_left;
  }
  return AsCharacters(units);
}

}  // namespace okikae::charsets
