/*
 * Makes a file's new content by feeding its old bytes, piece by piece, through one
 * ReplacementStream into a sink, then keeps the stream's tallies.
 */
#include "run/replaced_content.h"

#include "text/replacement_stream.h"

namespace okikae {

void ReplacedContent::WriteTo(const OldBytes& old, TextSink& out) {
  ReplacementStream stream(model_, search_, replacement_);
  std::uint64_t read = 0;
  ForEachPiece(old, *buffer_, [&](TextView piece) {
    stream.Feed(piece, out);
    read += piece.size();
    // Told the running total: pieces of 10 and 5 bytes give 10, then 15.
    if (on_piece_read_) on_piece_read_(read);
  });
  // Finish can still write to `out`, so the tallies are taken only after it.
  stream.Finish(out);
  occurrences_ = stream.Occurrences();
  line_breaks_changed_ = stream.LineBreaksChanged();
  line_breaks_changed_count_ = stream.LineBreaksChangedCount();
  content_changed_ = stream.ContentChanged();
}

}  // namespace okikae
