#pragma once
// The line-break conversion over a text that comes in pieces: what it writes
// is exactly NormalizeLineBreaks of the pieces joined, whatever the cuts.
// Between pieces it keeps two facts and no bytes: whether the last piece
// ended in a CR that was a line break (an LF that opens the next piece
// belongs to it), and whether it ended in the first byte of a two-byte
// character (the next piece opens with that character's second byte, which
// is no line break even as CR or LF).
#include <cstdint>

#include "text/text.h"
#include "text/text_model.h"
#include "text/text_sink.h"

namespace okikae {

class LineBreakStream {
 public:
  explicit LineBreakStream(const TextModel& model) : model_(model) {}

  // Writes what `piece` becomes; an empty piece changes nothing.
  void Feed(TextView piece, TextSink& out);

  // Whether any line break fed so far was changed, taking the text to end
  // here: a CR that ended the last piece is a lone one unless an LF comes.
  bool Changed() const { return changed_ || line_break_cr_ended_; }
  // How many line breaks fed so far were made CR LF, on the same terms.
  std::uint64_t ChangedCount() const { return changed_count_ + (line_break_cr_ended_ ? 1 : 0); }

 private:
  // Where the walk over a piece begins: after the second byte of a
  // character that the last piece began, or after the LF of a CR LF whose
  // CR the last piece wrote.
  std::size_t WalkStart(TextView piece) const;

  TextModel model_;
  bool line_break_cr_ended_ = false;
  bool lead_byte_ended_ = false;
  bool changed_ = false;
  // Those changed, but a CR that ended the last piece.
  std::uint64_t changed_count_ = 0;
};

}  // namespace okikae
