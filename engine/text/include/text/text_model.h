#pragma once
// The text model: which byte values begin a two-byte character, and whether
// two-byte characters are recognised at all. The replacement rule and the
// line-break conversion read texts by a model they are given; the process
// keeps one of its own (text/process_text_model.h).
#include <array>
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace okikae {

enum class ByteKind { Single, Lead, Trail };

// A set of byte values, one bit each.
class ByteSet {
 public:
  bool Contains(unsigned char b) const { return (bits_[b >> 6] >> (b & 63)) & 1u; }
  void Add(unsigned char b) { bits_[b >> 6] |= std::uint64_t{1} << (b & 63); }
  void Clear() { bits_ = {}; }
  bool Empty() const { return (bits_[0] | bits_[1] | bits_[2] | bits_[3]) == 0; }
  // True when no member is below 0x80: the fast scans rely on it.
  bool OnlyHighBytes() const { return (bits_[0] | bits_[1]) == 0; }
  bool operator==(const ByteSet&) const = default;

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// Invariant: LeadByteSet is empty exactly when DoubleByteEnabled is off, so
// a model is its set of lead bytes.
class TextModel {
 public:
  // Every byte a character of its own.
  TextModel() = default;

  // The model of texts in `code_page` written in `language`, a Windows
  // language identifier whose low ten bits are the primary language. The
  // western languages never have two-byte characters, whatever the code
  // page; neither does a code page without lead bytes.
  static TextModel For(unsigned code_page, std::uint32_t language);

  // Two-byte characters begin with the bytes of `lead_bytes`; an empty set
  // switches them off.
  static TextModel WithLeadBytes(const ByteSet& lead_bytes);

  const ByteSet& LeadByteSet() const { return lead_bytes_; }
  bool DoubleByteEnabled() const { return !lead_bytes_.Empty(); }

  bool operator==(const TextModel&) const = default;

 private:
  explicit TextModel(const ByteSet& lead_bytes) : lead_bytes_(lead_bytes) {}

  ByteSet lead_bytes_;
};

// The length of the character that begins at `offset` (below text.size()):
// 2 for a lead byte with a byte after it, else 1. The one step over a
// character, for every walk from a character's start; a lead byte that ends
// the text is a character of its own.
inline std::size_t CharacterLengthAt(const TextModel& model, TextView text, std::size_t offset) {
  return model.LeadByteSet().Contains(static_cast<unsigned char>(text[offset])) &&
                 offset + 1 < text.size()
             ? 2
             : 1;
}

// The kind of the byte at `offset` (0 up to text.size()); the end of the text
// reads Single. Reads only the run of lead bytes right before the offset.
ByteKind ByteKindAt(const TextModel& model, TextView text, std::size_t offset);

// Up to six (first, last) lead-byte ranges of a code page, as 12 bytes; a
// pair of two zeros ends the list.
using LeadByteRangeList = std::array<unsigned char, 12>;

// The set of the bytes in the ranges, read up to the pair of two zeros; a
// pair whose first byte is above its last adds nothing.
ByteSet LeadBytesOfRanges(const LeadByteRangeList& ranges);

// The lead-byte ranges of a known double-byte code page (932, 936, 949, 950,
// 20932, 1361); none for any other. The one table of them: tests and
// benchmarks take theirs from here.
LeadByteRangeList LeadByteRangesOfCodePage(unsigned code_page);

}  // namespace okikae
