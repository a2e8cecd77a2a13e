#include "text/text_model.h"

#include <charconv>

namespace okikae {

ByteSet LeadByteSet;
bool DoubleByteEnabled = false;

// Counts lead bytes back from the offset rather than stepping forward with
// CharacterLengthAt: only the run before the offset is read, not the whole text.
ByteKind ByteKindAt(TextView text, std::size_t offset) {
  if (!DoubleByteEnabled || offset >= text.size()) return ByteKind::Single;
  std::size_t k = 0;
  while (k < offset && LeadByteSet.Contains(static_cast<unsigned char>(text[offset - 1 - k]))) ++k;
  if (k % 2 == 1) return ByteKind::Trail;
  return LeadByteSet.Contains(static_cast<unsigned char>(text[offset])) ? ByteKind::Lead
                                                                        : ByteKind::Single;
}

ByteSet LeadBytesOfRanges(const LeadByteRangeList& ranges) {
  ByteSet set;
  for (std::size_t pair = 0; pair < ranges.size() / 2; ++pair) {
    const unsigned first = ranges[2 * pair];
    const unsigned last = ranges[2 * pair + 1];
    if (first == 0 && last == 0) break;
    for (unsigned b = first; b <= last; ++b) set.Add(static_cast<unsigned char>(b));
  }
  return set;
}

namespace {

constexpr std::uint32_t kEnglishUnitedStates = 0x0409;
// Bit n set: primary language n never has two-byte characters on NT.
constexpr std::uint32_t kWesternGroupMask = 0x20591EC1;

bool InWesternGroup(std::uint32_t primary_language) {
  return primary_language <= 31 && ((kWesternGroupMask >> primary_language) & 1u);
}

// The text as a decimal number; a text that is anything more or less than
// digits, or a number too large, holds no number.
std::optional<unsigned> ParseCodePage(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  unsigned value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end == first || end != last) return std::nullopt;
  return value;
}

void FillLeadByteSet(LocaleQueries& queries, std::uint32_t locale) {
  auto code_page = ParseCodePage(queries.DefaultCodePageText(locale));
  LeadByteSet =
      LeadBytesOfRanges(queries.LeadByteRanges(code_page ? *code_page : queries.SystemCodePage()));
}

}  // namespace

void InitTextModel(LocaleQueries& queries) {
  std::uint32_t locale = queries.ThreadLocale();
  if (locale == 0) locale = kEnglishUnitedStates;
  const std::uint32_t primary_language = (locale & 0xFFFF) & 0x3FF;

  LeadByteSet.Clear();
  if (queries.Platform() == PlatformFamily::NT) {
    if (InWesternGroup(primary_language)) {
      DoubleByteEnabled = false;
      return;
    }
    FillLeadByteSet(queries, locale);
    DoubleByteEnabled = !LeadByteSet.Empty();
    return;
  }
  DoubleByteEnabled = queries.DoubleByteSystemMetric() != 0;
  if (DoubleByteEnabled) FillLeadByteSet(queries, locale);
}

void ReinitTextModelOnSettingsChange(LocaleQueries& queries) {
  queries.SetThreadLocaleToUserDefault();
  InitTextModel(queries);
}

}  // namespace okikae
