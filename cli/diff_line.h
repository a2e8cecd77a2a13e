#pragma once
// One line of a diff as it is made, in the run's code page: the stretches a
// replacement stands on marked, and, past a bound, the middle of a long
// stretch left out and counted, so that a line of any length takes a few KiB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/text.h"
#include "text/text_model.h"

namespace okikae::cli {

// How the bytes of a code page begin characters: two-byte characters by the
// text model's lead bytes, UTF-8's by their first bytes.
struct CharacterRule {
  TextModel model;
  bool utf8 = false;

  // The first character start at or after `at_least` in `text`, which
  // begins with one.
  std::size_t StartFrom(TextView text, std::size_t at_least) const;
};

class DiffLine {
 public:
  // A stretch of the line: shown whole up to a bound, else its first and
  // last bytes with the count of those left out between them.
  struct Part {
    bool marked = false;
    Text head;
    std::uint64_t left_out = 0;
    Text tail;
  };

  void Append(TextView bytes, bool marked, const CharacterRule& rule);
  // The line ended by a line break (its CR not appended), not by the text's end.
  void EndWithBreak();

  const std::vector<Part>& Parts() const { return parts_; }
  bool HasBreak() const { return has_break_; }
  // Bytes and marks after the last part shown, left out.
  std::uint64_t BytesLeftOut() const { return bytes_left_out_; }
  std::uint64_t MarksLeftOut() const { return marks_left_out_; }

 private:
  std::vector<Part> parts_;
  bool has_break_ = false;
  std::uint64_t bytes_left_out_ = 0;
  std::uint64_t marks_left_out_ = 0;
};

}  // namespace okikae::cli
