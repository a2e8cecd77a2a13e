#pragma once
// Vector scans over a text's bytes for the replacement rule and the
// line-break conversion. Each scan hands its hits, in ascending order, to a
// callback that says where the scan goes on, so that a caller that rejects a
// hit continues within the same vector block instead of starting over.
//
// The needle scan filters candidates with vectors and checks each; should the
// checks come to cost more than a few bytes per byte of text, it goes on with
// the Two-Way search, so that every scan is linear in the text's length.
//
// AVX2 is used when the processor has it (asked at each scan, which costs a
// load), SSE2 otherwise; other processors get a plain loop.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/two_way_search.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define OKIKAE_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace okikae::byte_search {

// Hands every set bit of `mask` (the position base + bit) that lies at or
// after `next` to on_hit and moves `next` to where on_hit says the scan goes
// on. False once on_hit has stopped the scan.
template <class OnHit>
inline bool VisitHits(std::uint32_t mask, std::size_t base, std::size_t& next, OnHit& on_hit) {
  while (mask != 0) {
    const std::size_t position = base + static_cast<std::size_t>(__builtin_ctz(mask));
    mask &= mask - 1;
    if (position < next) continue;
    next = on_hit(position);
    if (next == kStop) return false;
  }
  return true;
}

// How many bytes from the start of `a` and `b` are equal before the first
// that differs, at most n. The two may overlap: a = b + k tells how far the
// text from b repeats with period k.
inline std::size_t MatchingLength(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::size_t i = 0;
#ifdef OKIKAE_X86_VECTORS
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const auto differ = static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
    if (differ != 0) return i + static_cast<std::size_t>(__builtin_ctz(differ));
  }
#endif
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// How many copies of text[p, p + k) follow it back to back (k >= 1): a run
// of occurrences, or of one byte, is handled as one.
inline std::size_t CopiesAfter(const char* text, std::size_t size, std::size_t p, std::size_t k) {
  if (p + k >= size) return 0;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  return MatchingLength(t + p + k, t + p, size - p - k) / k;
}

namespace detail {

// Positions of `text` from which `m` (>= 2) bytes equal the needle, found by
// testing the needle's first and last byte over a whole vector at once and
// comparing only the bytes between them for the few positions that pass.
struct NeedleScan {
  const unsigned char* text;
  std::size_t end;  // one past the last position at which the needle fits
  const unsigned char* needle;
  std::size_t m;

  bool EndsMatch(std::size_t position) const {
    return text[position] == needle[0] && text[position + m - 1] == needle[m - 1];
  }
  // How many of the bytes between the first and the last match before the
  // first that does not (m - 2 when all do): what the check cost.
  std::size_t MatchingMiddle(std::size_t position) const {
    return MatchingLength(text + position + 1, needle + 1, m - 2);
  }
};

// Checks the candidates a filter lets through and hands the whole
// occurrences to on_hit. While the checks cost no more than a few bytes for
// every byte of text the scan passes, the filter pays; once they cost more
// (a long needle that mismatches late, a periodic needle in a periodic text),
// the check refuses and remembers where the Two-Way search must go on.
template <class OnHit>
class CandidateCheck {
 public:
  CandidateCheck(const NeedleScan& scan, std::size_t from, OnHit& on_hit)
      : scan_(scan), from_(from), allowance_(kSlack + 2 * scan.m), on_hit_(on_hit) {}

  std::size_t operator()(std::size_t position) {
    if (spent_ > allowance_ + kBytesPerTextByte * (position - from_)) {
      handover_ = position;
      return kStop;
    }
    const std::size_t matching = scan_.MatchingMiddle(position);
    spent_ += matching + 1;
    return matching == scan_.m - 2 ? on_hit_(position) : position + 1;
  }

  // Where the Two-Way search takes over, or kStop when the scan is done.
  std::size_t Handover() const { return handover_; }

 private:
  static constexpr std::size_t kBytesPerTextByte = 4;
  static constexpr std::size_t kSlack = 4096;

  const NeedleScan& scan_;
  std::size_t from_;
  std::size_t allowance_;
  std::size_t spent_ = 0;
  std::size_t handover_ = kStop;
  OnHit& on_hit_;
};

// The positions a vector width leaves over, one at a time. Returns where the
// Two-Way search takes over, or kStop.
template <class OnHit>
std::size_t ScanNeedleTail(const NeedleScan& scan, std::size_t next, CandidateCheck<OnHit>& check) {
  while (next < scan.end) {
    if (!scan.EndsMatch(next)) {
      ++next;
      continue;
    }
    next = check(next);
    if (next == kStop) break;
  }
  return check.Handover();
}

// The whole scan one position at a time, for processors without vectors.
template <class OnHit>
std::size_t ScanNeedlePlain(const NeedleScan& scan, std::size_t next, OnHit& on_hit) {
  CandidateCheck<OnHit> check(scan, next, on_hit);
  return ScanNeedleTail(scan, next, check);
}

#ifdef OKIKAE_X86_VECTORS

template <class OnHit>
__attribute__((target("avx2"))) std::size_t ScanNeedleAvx2(const NeedleScan& scan,
                                                           std::size_t next, OnHit& on_hit) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(scan.needle[0]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(scan.needle[scan.m - 1]));
  CandidateCheck<OnHit> check(scan, next, on_hit);
  while (next + 32 <= scan.end) {
    const std::size_t base = next;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scan.text + base));
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scan.text + base + scan.m - 1));
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    if (!VisitHits(mask, base, next, check)) return check.Handover();
    if (next < base + 32) next = base + 32;
  }
  return ScanNeedleTail(scan, next, check);
}

template <class OnHit>
std::size_t ScanNeedleSse2(const NeedleScan& scan, std::size_t next, OnHit& on_hit) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(scan.needle[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(scan.needle[scan.m - 1]));
  CandidateCheck<OnHit> check(scan, next, on_hit);
  while (next + 16 <= scan.end) {
    const std::size_t base = next;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan.text + base));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan.text + base + scan.m - 1));
    const auto mask = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    if (!VisitHits(mask, base, next, check)) return check.Handover();
    if (next < base + 16) next = base + 16;
  }
  return ScanNeedleTail(scan, next, check);
}

template <class OnHit>
__attribute__((target("avx2"))) std::size_t ScanTwoBytesAvx2(const unsigned char* text,
                                                             std::size_t size, std::size_t next,
                                                             unsigned char x, unsigned char y,
                                                             OnHit& on_hit) {
  const __m256i vx = _mm256_set1_epi8(static_cast<char>(x));
  const __m256i vy = _mm256_set1_epi8(static_cast<char>(y));
  while (next + 32 <= size) {
    const std::size_t base = next;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + base));
    const auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, vx), _mm256_cmpeq_epi8(v, vy))));
    if (!VisitHits(mask, base, next, on_hit)) return kStop;
    if (next < base + 32) next = base + 32;
  }
  return next;
}

template <class OnHit>
std::size_t ScanTwoBytesSse2(const unsigned char* text, std::size_t size, std::size_t next,
                             unsigned char x, unsigned char y, OnHit& on_hit) {
  const __m128i vx = _mm_set1_epi8(static_cast<char>(x));
  const __m128i vy = _mm_set1_epi8(static_cast<char>(y));
  while (next + 16 <= size) {
    const std::size_t base = next;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + base));
    const auto mask = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, vx), _mm_cmpeq_epi8(v, vy))));
    if (!VisitHits(mask, base, next, on_hit)) return kStop;
    if (next < base + 16) next = base + 16;
  }
  return next;
}

// The line-break scan's filter: CR and LF bytes, less every CR LF pair whose
// CR follows a byte below 0x80 (or opens the scan), which a walk that takes
// only bytes from 0x80 up for lead bytes would step over unchanged. Text with
// CR LF breaks then costs no call per line.
template <class OnHit>
__attribute__((target("avx2"))) std::size_t ScanLineBreaksAvx2(const unsigned char* text,
                                                               std::size_t size, std::size_t from,
                                                               std::size_t next, OnHit& on_hit) {
  constexpr unsigned char kCR = 0x0D, kLF = 0x0A;
  const __m256i vcr = _mm256_set1_epi8(static_cast<char>(kCR));
  const __m256i vlf = _mm256_set1_epi8(static_cast<char>(kLF));
  // One byte past the block is read: the LF that may follow its last CR.
  while (next + 33 <= size) {
    const std::size_t base = next;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + base));
    const auto is_cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vcr)));
    const auto is_lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vlf)));
    const std::uint32_t breaks = is_cr | is_lf;
    if (breaks == 0) {
      next = base + 32;
      continue;
    }
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + base + 1));
    const auto lf_after =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(after, vlf)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    // The byte before the block counts only from where the scan began.
    const bool high_before_block = base > from && text[base - 1] >= 0x80;
    const std::uint32_t high_before = (high << 1) | (high_before_block ? 1u : 0u);
    const std::uint32_t plain_cr = is_cr & lf_after & ~high_before;
    const bool pair_across = base > from && text[base - 1] == kCR && text[base] == kLF &&
                             (base - 1 == from || text[base - 2] < 0x80);
    const std::uint32_t plain_lf = (plain_cr << 1) | (pair_across ? 1u : 0u);
    if (!VisitHits(breaks & ~(plain_cr | plain_lf), base, next, on_hit)) return kStop;
    if (next < base + 32) next = base + 32;
  }
  return next;
}

inline bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

#endif  // OKIKAE_X86_VECTORS

}  // namespace detail

// Calls on_hit(p) for the positions p, from `from` on and in ascending
// order, at which the whole needle occurs in the text. on_hit returns the
// lowest position the scan may report next (above p), or kStop.
template <class OnHit>
void ScanNeedle(const char* text, std::size_t size, std::size_t from, const char* needle,
                std::size_t m, OnHit on_hit) {
  if (m == 0 || m > size) return;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  if (m == 1) {
    while (from < size) {
      const void* hit = std::memchr(t + from, needle[0], size - from);
      if (hit == nullptr) return;
      from = on_hit(static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - t));
      if (from == kStop) return;
    }
    return;
  }
  const auto* n = reinterpret_cast<const unsigned char*>(needle);
  const detail::NeedleScan scan{t, size - m + 1, n, m};
#ifdef OKIKAE_X86_VECTORS
  const std::size_t handover = detail::HasAvx2() ? detail::ScanNeedleAvx2(scan, from, on_hit)
                                                 : detail::ScanNeedleSse2(scan, from, on_hit);
#else
  const std::size_t handover = detail::ScanNeedlePlain(scan, from, on_hit);
#endif
  if (handover != kStop) TwoWayNeedle(n, m).Scan(t, size, handover, on_hit);
}

// Calls on_hit(p) for the positions p, from `from` on and in ascending
// order, whose byte is x or y; on_hit returns where the scan goes on (above
// p), or kStop.
template <class OnHit>
void ScanTwoBytes(const char* text, std::size_t size, std::size_t from, unsigned char x,
                  unsigned char y, OnHit on_hit) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  std::size_t next = from;
#ifdef OKIKAE_X86_VECTORS
  next = detail::HasAvx2() ? detail::ScanTwoBytesAvx2(t, size, next, x, y, on_hit)
                           : detail::ScanTwoBytesSse2(t, size, next, x, y, on_hit);
#endif
  while (next < size) {
    if (t[next] != x && t[next] != y) {
      ++next;
      continue;
    }
    next = on_hit(next);
  }
}

// Calls on_hit(p) at least for every CR or LF from `from` (a character
// start) on that a line-break walk must look at, when the text's lead bytes
// are all 0x80 or above: it may leave out a CR LF pair whose CR follows a
// byte below 0x80, or opens the scan, since such a CR begins a character and
// the pair stays as it is. Other CR and LF bytes are all handed over, in
// ascending order; on_hit returns where the scan goes on (above p), or kStop.
template <class OnHit>
void ScanLineBreaks(const char* text, std::size_t size, std::size_t from, OnHit on_hit) {
#ifdef OKIKAE_X86_VECTORS
  if (detail::HasAvx2()) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t next = detail::ScanLineBreaksAvx2(t, size, from, from, on_hit);
    if (next == kStop) return;
    // The last bytes, one by one; the LF of a pair whose CR the vectors
    // left out is left out too.
    for (; next < size;) {
      const bool pair_lf = t[next] == 0x0A && next > from && t[next - 1] == 0x0D &&
                           (next - 1 == from || t[next - 2] < 0x80);
      if ((t[next] != 0x0D && t[next] != 0x0A) || pair_lf) {
        ++next;
        continue;
      }
      next = on_hit(next);
      if (next == kStop) return;
    }
    return;
  }
#endif
  ScanTwoBytes(text, size, from, 0x0D, 0x0A, on_hit);
}

}  // namespace okikae::byte_search
