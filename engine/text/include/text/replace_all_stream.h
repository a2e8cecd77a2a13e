#pragma once
// The replacement rule over a text that comes in pieces: what it writes is
// exactly ReplaceAllText of the pieces joined, whatever the cuts, and it
// counts the same occurrences.
//
// Between pieces it holds back the last bytes that could still begin an
// occurrence reaching into the next piece (fewer than the search text's
// length), and whether the next byte is the second byte of a two-byte
// character. Character starts are known going forward: the first byte of
// the text, and the byte after each replaced occurrence, begin a character.
#include <cstddef>

#include "text/text.h"
#include "text/text_model.h"
#include "text/text_sink.h"

namespace okikae {

class ReplaceAllStream {
 public:
  // `search` and `replacement` are copied.
  ReplaceAllStream(const TextModel& model, TextView search, TextView replacement);

  // Writes what is decided of the text so far; an empty piece changes
  // nothing. A piece shorter than the search text costs time in the search
  // text's length.
  void Feed(TextView piece, TextSink& out) { Take(piece, false, out); }

  // Feed and Finish at once, for the last piece: nothing is held back, and
  // how the piece ends is not looked at.
  void FeedLast(TextView piece, TextSink& out);

  // Writes the bytes held back: no occurrence fits in them.
  void Finish(TextSink& out);

  // The occurrences replaced so far.
  std::size_t Occurrences() const { return occurrences_; }
  // Whether a replaced occurrence changed the bytes it stood on.
  bool ContentChanged() const { return occurrences_ > 0 && search_ != replacement_; }

 private:
  void Take(TextView piece, bool last, TextSink& out);

  // Replaces the occurrences in stretch[from, ...) that fit in the stretch and
  // writes what is decided; unless the stretch ends the text, holds back the
  // rest.
  void ScanStretch(TextView stretch, std::size_t from, bool last, TextSink& out);

  TextModel model_;
  Text search_;
  Text replacement_;
  // The bytes held back; the first begins a character.
  Text held_;
  // The held bytes and the first bytes of the next piece, searched together.
  Text bridge_;
  // Nothing is held, and the next byte is the second byte of a character.
  bool trail_next_ = false;
  std::size_t occurrences_ = 0;
};

}  // namespace okikae
