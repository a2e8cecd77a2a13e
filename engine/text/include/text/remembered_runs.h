#pragma once
// Runs (a place and a count) that a counting pass found, kept for the pass
// that fills the result so that it need not search the text again. At most a
// given number are kept; past that, the filling pass searches the rest of the
// text again from the end of the last run kept, rather than the counting
// pass holding a list as long as the text.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "text/text.h"

namespace okikae {

class RememberedRuns {
 public:
  // A text of at most kLargestText bytes has offsets that fit 32 bits, so a run takes half
  // the room of two sizes; a longer text keeps no run.
  RememberedRuns(TextView text, std::size_t most)
      : most_(text.size() <= std::numeric_limits<std::uint32_t>::max() ? most : 0) {}

  void Add(std::size_t at, std::size_t count) {
    if (runs_.size() < most_)
      runs_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(count)});
    else
      all_ = false;
  }
  // Whether every run added was kept.
  bool All() const { return all_; }
  // Calls f(at, count) for each kept run, in order.
  template <class F>
  void ForEach(F f) const {
    for (const Run& run : runs_) f(run.at, run.count);
  }

 private:
  struct Run {
    std::uint32_t at;
    std::uint32_t count;
  };
  std::vector<Run> runs_;
  std::size_t most_;
  bool all_ = true;
};

}  // namespace okikae
