#include "text/replace_all_stream.h"

#include <algorithm>

#include "text/char_starts.h"
#include "text/occurrence_runs.h"

namespace okikae {

ReplaceAllStream::ReplaceAllStream(const TextModel& model, TextView search, TextView replacement)
    : model_(model), search_(search), replacement_(replacement) {}

void ReplaceAllStream::FeedLast(TextView piece, TextSink& out) {
  Take(piece, true, out);
  Finish(out);
}

void ReplaceAllStream::Take(TextView piece, bool last, TextSink& out) {
  if (piece.empty()) return;
  // An empty search text matches nowhere.
  if (search_.empty()) {
    out.Append(piece);
    return;
  }
  std::size_t from = 0;
  if (!held_.empty()) {
    // Enough of the piece for every occurrence that begins in the held
    // bytes; those that begin later are found in the piece itself.
    const std::size_t joined = std::min(piece.size(), search_.size() - 1);
    bridge_.assign(held_);
    bridge_.append(piece.substr(0, joined));
    held_.clear();
    const bool bridge_ends_piece = joined == piece.size();
    ScanStretch(bridge_, 0, last && bridge_ends_piece, out);
    if (bridge_ends_piece) return;
    // What the bridge held back is the piece's own, from `from`.
    from = joined - held_.size();
    held_.clear();
  }
  ScanStretch(piece, from, last, out);
}

void ReplaceAllStream::ScanStretch(TextView stretch, std::size_t from, bool last, TextSink& out) {
  const std::size_t size = stretch.size();
  const std::size_t m = search_.size();
  // A second byte at `from` begins no occurrence and is written as it is.
  const std::size_t start = from + (trail_next_ ? 1 : 0);
  if (start > size) return;
  trail_next_ = false;

  const bool classify = model_.DoubleByteEnabled();
  CharacterStarts starts(stretch, model_.LeadByteSet(), start);
  std::size_t written = from;
  occurrence_runs::ForEachRun(model_, stretch, search_, start, starts,
                              [&](std::size_t p, std::size_t count) {
                                if (p > written) out.Append(stretch.substr(written, p - written));
                                out.AppendReplaced(search_, replacement_, count);
                                occurrences_ += count;
                                written = p + count * m;
                                return true;
                              });

  if (last) {
    if (written < size) out.Append(stretch.substr(written));
    return;
  }
  // From here an occurrence could reach past the stretch.
  const std::size_t open = size >= m ? size - m + 1 : 0;
  std::size_t held_from = std::max({written, open, start});
  if (classify && starts.IsTrail(held_from)) {
    if (held_from == size)
      trail_next_ = true;
    else
      ++held_from;
  }
  if (held_from > written) out.Append(stretch.substr(written, held_from - written));
  held_.assign(stretch.substr(held_from));
}

void ReplaceAllStream::Finish(TextSink& out) {
  if (!held_.empty()) out.Append(held_);
  held_.clear();
  trail_next_ = false;
}

}  // namespace okikae
