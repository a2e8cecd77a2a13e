#pragma once
// Text models for tests. The functions under test take the model they read
// texts by; the few tests that change the process's own model (a settings
// change, a window opened with a chosen code page) put the previous one back
// when they end, so tests stay independent of order.
#include <initializer_list>
#include <utility>

#include "text/process_text_model.h"
#include "text/text_model.h"

namespace okikae::test_support {

class ScopedProcessTextModel {
 public:
  ScopedProcessTextModel() : saved_(ProcessTextModel()) {}
  ~ScopedProcessTextModel() { InitTextModel(saved_); }
  ScopedProcessTextModel(const ScopedProcessTextModel&) = delete;
  ScopedProcessTextModel& operator=(const ScopedProcessTextModel&) = delete;

 private:
  TextModel saved_;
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

// The model of the Japanese code page 932, for which the tool is made.
inline TextModel CodePage932() { return TextModel::WithLeadBytes(CodePage932LeadBytes()); }

// Every byte a character of its own.
inline TextModel SingleBytesOnly() { return TextModel(); }

}  // namespace okikae::test_support
