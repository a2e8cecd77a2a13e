#pragma once
// What a file's text becomes, computed piece by piece: its line breaks made
// CR LF, then every occurrence of the search text replaced. Fed the pieces of
// a text, it writes exactly ReplaceAllText of WithNormalizedLineBreaks of the
// whole text, in memory that does not grow with the text: the pieces a
// caller reads, plus fewer bytes than the search text between two pieces.
#include <cstddef>

#include "text/line_break_stream.h"
#include "text/replace_all_stream.h"
#include "text/text.h"
#include "text/text_model.h"
#include "text/text_sink.h"

namespace okikae {

class ReplacementStream {
 public:
  // `search` and `replacement` are copied.
  ReplacementStream(const TextModel& model, TextView search, TextView replacement)
      : line_breaks_(model), replace_(model, search, replacement) {}

  // Writes what is decided of the text so far; an empty piece changes
  // nothing.
  void Feed(TextView piece, TextSink& out);

  // Writes the rest, once the last piece has been fed.
  void Finish(TextSink& out) { replace_.Finish(out); }

  // The occurrences replaced so far.
  std::size_t Occurrences() const { return replace_.Occurrences(); }
  // Whether a line break was changed so far.
  bool LineBreaksChanged() const { return line_breaks_.Changed(); }
  // How many line breaks were made CR LF so far.
  std::uint64_t LineBreaksChangedCount() const { return line_breaks_.ChangedCount(); }
  // Whether what was written so far differs from what was fed: a replaced
  // occurrence changes the bytes where it stood, unless it is replaced by
  // itself.
  bool ContentChanged() const { return LineBreaksChanged() || replace_.ContentChanged(); }

 private:
  LineBreakStream line_breaks_;
  ReplaceAllStream replace_;
  // A piece with its line breaks converted, when any changed.
  Text converted_;
};

}  // namespace okikae
