#pragma once
// Byte kinds of positions met in ascending order, each decided by counting
// lead bytes back only as far as a position already known to begin a
// character. A scan that classifies its hits this way never counts back over
// the same bytes twice, so a text of two-byte characters whose second bytes
// are themselves lead bytes stays linear.
#include <cstddef>

#include "text/text.h"
#include "text/text_model.h"

namespace okikae {

class CharacterStarts {
 public:
  // `known_start` must begin a character of `text` as the text model reads it
  // from the text's first byte (0 always does).
  CharacterStarts(TextView text, const ByteSet& leads, std::size_t known_start = 0)
      : text_(text), leads_(leads), known_start_(known_start) {}

  // Whether the byte at `position` (at or after the known start) is the
  // second byte of a two-byte character; ByteKindAt's answer is Trail exactly
  // then. The known start moves up to `position`, or past it when it ends a
  // character, so the next question may be about any later position.
  // Counts back rather than stepping forward with CharacterLengthAt: a vector
  // scan's hits are far apart, and only the lead bytes right before one matter.
  bool IsTrail(std::size_t position) {
    // A byte that is no lead byte always ends a character, so the run of
    // lead bytes before `position` begins on a character's first byte; so
    // does the known start.
    const char* const bytes = text_.data();
    const std::size_t floor = known_start_;
    std::size_t run_start = position;
    while (run_start > floor && leads_.Contains(static_cast<unsigned char>(bytes[run_start - 1])))
      --run_start;
    const bool trail = ((position - run_start) & 1) != 0;
    known_start_ = trail ? position + 1 : position;
    return trail;
  }

  // Tells that `position` begins a character, e.g. the byte after a
  // replaced occurrence, which the replacement rule reads afresh.
  void KnownStartAt(std::size_t position) { known_start_ = position; }

 private:
  TextView text_;
  const ByteSet leads_;  // a copy: nothing the caller writes can change it
  std::size_t known_start_;
};

}  // namespace okikae
