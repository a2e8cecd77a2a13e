#pragma once
// The walk of the line-break conversion: where a text has lone CR or LF
// bytes, which become CR LF, read character by character by a text model.
// Shared by the conversion of a whole text and by the one that takes a text
// in pieces.
#include <cstddef>

#include "text/byte_search.h"
#include "text/char_starts.h"
#include "text/text.h"
#include "text/text_model.h"

namespace okikae::lone_line_breaks {

inline constexpr unsigned char kCR = 0x0D;
inline constexpr unsigned char kLF = 0x0A;

// Calls on_run(p, count) for each run of line breaks the conversion changes:
// `count` lone CR or LF bytes from p, each to become CR LF. CR LF stays as it
// is and is passed over, a run of them at once. A CR or LF that is the second
// byte of a two-byte character is no line break. Only the CR and LF bytes
// that a vector scan finds are looked at, and of a CR LF pair whose CR
// follows a byte below 0x80 not even those; the lead bytes before each are
// counted back to the last known character start. Returns a character start
// after which no line break follows.
template <class OnRun>
std::size_t ForEachLoneRunFast(const ByteSet& leads, TextView text, std::size_t from,
                               OnRun on_run) {
  CharacterStarts starts(text, leads, from);
  const char* const t = text.data();
  const std::size_t size = text.size();
  std::size_t known = from;
  byte_search::ScanLineBreaks(t, size, from, [&](std::size_t p) -> std::size_t {
    if (starts.IsTrail(p)) return known = p + 1;
    // CR and LF lead nothing here, so every byte of a run of them begins a
    // character.
    std::size_t after;
    if (t[p] == kCR && p + 1 < size && t[p + 1] == kLF) {
      after = p + 2 * (1 + byte_search::CopiesAfter(t, size, p, 2));
    } else {
      std::size_t lone = 1 + byte_search::CopiesAfter(t, size, p, 1);
      // The last CR of a run begins a CR LF when an LF follows it.
      if (t[p] == kCR && p + lone < size && t[p + lone] == kLF) --lone;
      on_run(p, lone);
      after = p + lone;
    }
    starts.KnownStartAt(after);
    return known = after;
  });
  return known;
}

// The same, byte by byte, for a set of lead bytes that takes in bytes below
// 0x80 (perhaps CR or LF themselves), which the vector scan cannot skip.
// Returns where the text's last character begins (`from` for none).
template <class OnRun>
std::size_t ForEachLoneRunByByte(const TextModel& model, TextView text, std::size_t from,
                                 OnRun on_run) {
  const std::size_t size = text.size();
  std::size_t last = from;
  for (std::size_t p = from; p < size;) {
    last = p;
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == kLF) {
      on_run(p, 1);
      p += 1;
    } else if (c == kCR) {
      const bool pair = p + 1 < size && text[p + 1] == kLF;
      if (!pair) on_run(p, 1);
      p += pair ? 2 : 1;
    } else {
      p += CharacterLengthAt(model, text, p);
    }
  }
  return last;
}

// From `from`, which begins a character, to the end of the text. Returns a
// character start after which no line break follows.
template <class OnRun>
std::size_t ForEachLoneRun(const TextModel& model, TextView text, std::size_t from, OnRun on_run) {
  if (model.LeadByteSet().OnlyHighBytes())
    return ForEachLoneRunFast(model.LeadByteSet(), text, from, on_run);
  return ForEachLoneRunByByte(model, text, from, on_run);
}

// Whether the text's last byte begins a two-byte character, so that its
// second byte lies beyond the text; `known_start` begins a character and no
// line break follows it.
inline bool EndsInLeadByte(const TextModel& model, TextView text, std::size_t known_start) {
  // Without lead bytes among CR and LF, a non-member ends a character, and
  // only the run of members at the end is read.
  if (model.LeadByteSet().OnlyHighBytes())
    return CharacterStarts(text, model.LeadByteSet(), known_start).IsTrail(text.size());
  // Else the walk's own steps, which take CR and LF for line breaks first.
  std::size_t p = known_start;
  while (p < text.size()) {
    const auto c = static_cast<unsigned char>(text[p]);
    p += c != kCR && c != kLF && model.LeadByteSet().Contains(c) ? 2 : 1;
  }
  return p > text.size();
}

}  // namespace okikae::lone_line_breaks
