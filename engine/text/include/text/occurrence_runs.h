#pragma once
// The replacement rule's walk: where the occurrences that count are, read
// character by character by a text model. Shared by the replacement of a
// whole text and by the one that takes a text in pieces, so that both read
// the same occurrences.
#include <cstddef>

#include "text/byte_search.h"
#include "text/char_starts.h"
#include "text/text.h"
#include "text/text_model.h"

namespace okikae::occurrence_runs {

// Calls on_run(p, count) for the occurrences of `search` that count, from
// `from` on (a character start `starts` knows), exactly as the replacement
// meets them: after each one the byte that follows it begins a character,
// so the occurrences that follow one back to back all count too, and come as
// one run of `count` from p. on_run returns false to stop. Only the hits of
// the byte search are classified; `starts` is left knowing the start after
// the last run.
template <class OnRun>
void ForEachRun(const TextModel& model, TextView text, TextView search, std::size_t from,
                CharacterStarts& starts, OnRun on_run) {
  // Without two-byte characters no occurrence can begin on a second byte,
  // and the search needs no classification at all.
  const bool classify = model.DoubleByteEnabled();
  const std::size_t m = search.size();
  byte_search::ScanNeedle(text.data(), text.size(), from, search.data(), m,
                          [&](std::size_t p) -> std::size_t {
                            if (classify && starts.IsTrail(p)) return p + 1;
                            const std::size_t count =
                                1 + byte_search::CopiesAfter(text.data(), text.size(), p, m);
                            const std::size_t after = p + count * m;
                            starts.KnownStartAt(after);
                            return on_run(p, count) ? after : byte_search::kStop;
                          });
}

}  // namespace okikae::occurrence_runs
