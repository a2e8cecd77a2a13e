#include "text/text_model.h"

namespace okikae {
namespace {

// Bit n set: primary language n never has two-byte characters.
constexpr std::uint32_t kWesternGroupMask = 0x20591EC1;

bool InWesternGroup(std::uint32_t primary_language) {
  return primary_language <= 31 && ((kWesternGroupMask >> primary_language) & 1u);
}

}  // namespace

TextModel TextModel::For(unsigned code_page, std::uint32_t language) {
  if (InWesternGroup(language & 0x3FF)) return TextModel();
  return TextModel(LeadBytesOfRanges(LeadByteRangesOfCodePage(code_page)));
}

TextModel TextModel::WithLeadBytes(const ByteSet& lead_bytes) { return TextModel(lead_bytes); }

// Counts lead bytes back from the offset rather than stepping forward with
// CharacterLengthAt: only the run before the offset is read, not the whole text.
ByteKind ByteKindAt(const TextModel& model, TextView text, std::size_t offset) {
  if (!model.DoubleByteEnabled() || offset >= text.size()) return ByteKind::Single;
  const ByteSet& leads = model.LeadByteSet();
  std::size_t k = 0;
  while (k < offset && leads.Contains(static_cast<unsigned char>(text[offset - 1 - k]))) ++k;
  if (k % 2 == 1) return ByteKind::Trail;
  return leads.Contains(static_cast<unsigned char>(text[offset])) ? ByteKind::Lead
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

LeadByteRangeList LeadByteRangesOfCodePage(unsigned code_page) {
  switch (code_page) {
    case 932:
      return {0x81, 0x9F, 0xE0, 0xFC};
    case 936:
    case 949:
    case 950:
      return {0x81, 0xFE};
    case 20932:
      return {0x8E, 0x8E, 0xA1, 0xFE};
    case 1361:
      return {0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9};
    default:
      return {};
  }
}

}  // namespace okikae
