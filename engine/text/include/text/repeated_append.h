#pragma once
// Appending one piece of text many times over, for runs of replaced
// occurrences and of converted line breaks: a handful of copies, each
// doubling what is written, rather than one append per piece.
#include <algorithm>
#include <cstddef>

#include "text/text.h"

namespace okikae {

// Appends `count` copies of `piece` to `out`; `piece` must not lie in `out`.
inline void AppendRepeated(Text& out, TextView piece, std::size_t count) {
  if (piece.empty() || count == 0) return;
  const std::size_t start = out.size();
  const std::size_t total = piece.size() * count;
  out.append(piece);
  // The copies written so far are copied again behind them; what is
  // written is always a whole number of pieces.
  for (std::size_t written = piece.size(); written < total;) {
    const std::size_t chunk = std::min(written, total - written);
    out.append(out, start, chunk);
    written += chunk;
  }
}

}  // namespace okikae
