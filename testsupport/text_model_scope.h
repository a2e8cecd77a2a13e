#pragma once
// The text model is one for the whole process; every test that sets it puts
// the previous model back when it ends, so tests stay independent of order.
#include <initializer_list>
#include <utility>

#include "text/locale_posix.h"
#include "text/text_model.h"

namespace okikae::test_support {

class ScopedTextModel {
 public:
  ScopedTextModel() : saved_set_(LeadByteSet), saved_enabled_(DoubleByteEnabled) {}
  ~ScopedTextModel() {
    LeadByteSet = saved_set_;
    DoubleByteEnabled = saved_enabled_;
  }
  ScopedTextModel(const ScopedTextModel&) = delete;
  ScopedTextModel& operator=(const ScopedTextModel&) = delete;

 private:
  ByteSet saved_set_;
  bool saved_enabled_;
};

// A set of the given inclusive ranges of byte values.
inline ByteSet LeadBytesOf(std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
  ByteSet set;
  for (auto [first, last] : ranges)
    for (unsigned b = first; b <= last; ++b) set.Add(static_cast<unsigned char>(b));
  return set;
}

// The lead bytes of a code page, from the program's own table.
inline ByteSet LeadBytesOfCodePage(unsigned code_page) {
  return LeadBytesOfRanges(LeadByteRangesOfCodePage(code_page));
}

// The lead bytes of the Japanese code page 932.
inline ByteSet CodePage932LeadBytes() { return LeadBytesOfCodePage(932); }

inline void UseTextModel(const ByteSet& leads, bool enabled) {
  LeadByteSet = leads;
  DoubleByteEnabled = enabled;
}

inline void UseCodePage932() { UseTextModel(CodePage932LeadBytes(), true); }
inline void UseSingleBytesOnly() { UseTextModel(ByteSet(), false); }

}  // namespace okikae::test_support
