#pragma once
// The text model: which byte values begin a two-byte character, and whether
// two-byte characters are recognised at all. One model for the whole process,
// written only by InitTextModel and read by the replacement rule and the
// line-break conversion.
#include <array>
#include <cstdint>
#include <string>
#include <optional>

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

// The process-wide text model. Empty and off until the first InitTextModel.
// Invariant: LeadByteSet is empty whenever DoubleByteEnabled is off.
extern ByteSet LeadByteSet;
extern bool DoubleByteEnabled;

// The length of the character that begins at `offset` (below text.size()):
// 2 for a lead byte with a byte after it, else 1. The one step over a
// character, for every walk from a character's start; a lead byte that ends
// the text is a character of its own.
inline std::size_t CharacterLengthAt(TextView text, std::size_t offset) {
  // LeadByteSet is empty while DoubleByteEnabled is off: no need to ask both.
  return LeadByteSet.Contains(static_cast<unsigned char>(text[offset])) && offset + 1 < text.size()
             ? 2
             : 1;
}

// The kind of the byte at `offset` (0 up to text.size()); the end of the text
// reads Single. Reads only the run of lead bytes right before the offset.
ByteKind ByteKindAt(TextView text, std::size_t offset);

// Up to six (first, last) lead-byte ranges of a code page, as 12 bytes; a
// pair of two zeros ends the list.
using LeadByteRangeList = std::array<unsigned char, 12>;

// The set of the bytes in the ranges, read up to the pair of two zeros; a
// pair whose first byte is above its last adds nothing.
ByteSet LeadBytesOfRanges(const LeadByteRangeList& ranges);

enum class PlatformFamily { NT, Win9x };

// The questions InitTextModel asks of the system. The real answers come from
// the process's locale (PosixLocale); tests answer with a fake.
class LocaleQueries {
 public:
  virtual ~LocaleQueries() = default;
  // Asked once, at start, before the first InitTextModel.
  virtual PlatformFamily Platform() = 0;
  // The thread's locale identifier (language in the low 16 bits), or 0.
  virtual std::uint32_t ThreadLocale() = 0;
  // Makes the thread's locale the user's default (on a settings change).
  virtual void SetThreadLocaleToUserDefault() = 0;
  // The locale's default code page as text, at most 6 characters; nullopt
  // when the query fails.
  virtual std::optional<std::string> DefaultCodePageText(std::uint32_t locale) = 0;
  // The system's code page, used when the locale's text holds no number.
  virtual unsigned SystemCodePage() = 0;
  // The lead-byte ranges of a code page.
  virtual LeadByteRangeList LeadByteRanges(unsigned code_page) = 0;
  // Non-zero on a double-byte system; asked on the Win9x family only.
  virtual int DoubleByteSystemMetric() = 0;
};

// Sets LeadByteSet and DoubleByteEnabled anew from the locale.
void InitTextModel(LocaleQueries& queries);

// A settings change: the thread's locale becomes the user's default, then the
// model is built again. The window calls this when the system's locale changes.
void ReinitTextModelOnSettingsChange(LocaleQueries& queries);

}  // namespace okikae
