#pragma once
// Crochemore and Perrin's Two-Way string matching: every occurrence of a
// needle in time linear in the text's length, whatever the needle and the
// text, with no memory beyond a few counts. The byte search hands over to it
// when the checks of its candidates stop paying (long needles that mismatch
// late, periodic needles over periodic texts).
//
// The needle is split at a critical position into a left and a right part.
// The right part is compared left to right, and a mismatch there moves the
// needle past every byte compared; only a right part that matches whole has
// its left part compared, right to left. A needle that repeats a period
// remembers how much of itself the last shift by that period left matched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace okikae::byte_search {

// Returned by a hit callback to end the scan.
inline constexpr std::size_t kStop = SIZE_MAX;

class TwoWayNeedle {
 public:
  // `needle` (m >= 1 bytes) must outlive the object.
  TwoWayNeedle(const unsigned char* needle, std::size_t m) : needle_(needle), m_(m) {
    std::size_t period = 1;
    split_ = CriticalPosition(period);
    periodic_ = std::memcmp(needle_, needle_ + period, split_) == 0;
    // Without a period shared by the whole needle, no two occurrences lie
    // closer than this.
    shift_ = periodic_ ? period : std::max(split_, m_ - split_) + 1;
  }

  // Calls on_hit(p) for the positions p from `from` on, in ascending order,
  // at which the whole needle occurs in text[0, size). on_hit returns the
  // lowest position that may be reported next (above p), or kStop.
  template <class OnHit>
  void Scan(const unsigned char* text, std::size_t size, std::size_t from, OnHit& on_hit) const {
    std::size_t j = from;
    std::size_t memory = 0;  // bytes of the needle known to match at j
    while (m_ <= size && j <= size - m_) {
      std::size_t i = std::max(split_, memory);
      while (i < m_ && needle_[i] == text[j + i]) ++i;
      if (i < m_) {
        j += i - split_ + 1;
        memory = 0;
        continue;
      }
      i = split_;
      while (i > memory && needle_[i - 1] == text[j + i - 1]) --i;
      if (i <= memory) {
        const std::size_t next = on_hit(j);
        if (next == kStop) return;
        // No occurrence begins between j and j + shift_; beyond that, what
        // was compared tells nothing about where the caller goes on.
        if (next > j + shift_) {
          j = next;
          memory = 0;
          continue;
        }
      }
      j += shift_;
      memory = periodic_ ? m_ - shift_ : 0;
    }
  }

 private:
  // The start of the right part: the later of the starts of the maximal
  // suffixes under the byte order and under its reverse. `period` becomes
  // the period of that suffix.
  std::size_t CriticalPosition(std::size_t& period) const {
    if (m_ < 3) {
      period = 1;
      return m_ - 1;
    }
    std::size_t forward_period = 1;
    std::size_t reverse_period = 1;
    const std::size_t forward = MaximalSuffix(false, forward_period);
    const std::size_t reverse = MaximalSuffix(true, reverse_period);
    if (forward > reverse) {
      period = forward_period;
      return forward;
    }
    period = reverse_period;
    return reverse;
  }

  // Where the lexicographically greatest suffix starts, under the byte order
  // or its reverse, and that suffix's period. Linear in m.
  std::size_t MaximalSuffix(bool reversed, std::size_t& period) const {
    // `best` is one before the suffix's start; it starts before the needle.
    std::size_t best = SIZE_MAX;
    std::size_t j = 0;
    std::size_t k = 1;
    std::size_t p = 1;
    while (j + k < m_) {
      const unsigned char a = needle_[j + k];
      const unsigned char b = needle_[best + k];  // wraps round from SIZE_MAX
      if (a == b) {
        if (k == p) {
          j += p;
          k = 1;
        } else {
          ++k;
        }
      } else if ((a < b) != reversed) {
        j += k;
        k = 1;
        p = j - best;
      } else {
        best = j++;
        k = p = 1;
      }
    }
    period = p;
    return best + 1;
  }

  const unsigned char* needle_;
  std::size_t m_;
  std::size_t split_ = 0;
  std::size_t shift_ = 1;
  bool periodic_ = false;
};

}  // namespace okikae::byte_search
