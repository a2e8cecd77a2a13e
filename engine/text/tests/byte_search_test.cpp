// Each vector width of the byte scans against a plain loop, so that the
// SSE2 code is checked also on a processor that would choose AVX2.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "text/byte_search.h"
#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using byte_search::kStop;
using byte_search::detail::NeedleScan;
using Positions = std::vector<std::size_t>;

// Every hit from `from` on, where the caller goes on `skip` bytes after each.
using NeedleScanner = std::function<Positions(const std::string&, std::size_t, const std::string&,
                                              std::size_t)>;

// A vector width (or the plain loop) with the Two-Way search taking over
// where it gives up, as ScanNeedle joins them.
template <class Scan>
NeedleScanner NeedleScannerOf(Scan scan) {
  // The lambda keeps its own copy of the scan, so the returned scanner stays usable after this
  // call ends.
  return [scan](const std::string& text, std::size_t from, const std::string& needle,
                std::size_t skip) {
    Positions hits;
    auto on_hit = [&](std::size_t p) {
      hits.push_back(p);
      return p + skip;
    };
    // A longer needle would make the unsigned subtraction below wrap round: 3 - 5 + 1 becomes a
    // huge count of start positions instead of none. Such a needle gives an empty list here.
    if (needle.size() >= 2 && needle.size() <= text.size()) {
      const auto* t = reinterpret_cast<const unsigned char*>(text.data());
      const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
      // The second field counts the positions where the needle can begin: a text of 10 bytes and a
      // needle of 4 give 7, positions 0 to 6.
      const NeedleScan s{t, text.size() - needle.size() + 1, n, needle.size()};
      // Any result but kStop is the position from which the Two-Way search goes on. Both searches
      // get the same callback, so their hits form one ascending list.
      const std::size_t handover = scan(s, from, on_hit);
      if (handover != kStop) byte_search::TwoWayNeedle(n, needle.size()).Scan(t, text.size(), handover, on_hit);
    }
    return hits;
  };
}

// Runs the Two-Way search alone from the start, so that it is also checked on texts where the
// candidate checks would never hand over to it.
Positions TwoWayHits(const std::string& text, std::size_t from, const std::string& needle,
                     std::size_t skip) {
  Positions hits;
  auto on_hit = [&](std::size_t p) {
    hits.push_back(p);
    return p + skip;
  };
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  byte_search::TwoWayNeedle(n, needle.size())
      .Scan(reinterpret_cast<const unsigned char*>(text.data()), text.size(), from, on_hit);
  return hits;
}

// The reference result, by comparing at one position after another. The skip decides whether
// overlapping hits count: "aa" in "aaaa" gives 0, 1, 2 with a skip of 1, but 0, 2 with a skip of
// 2. A skip of 0 would loop forever at the first hit; the tests pass at least 1.
Positions PlainNeedleHits(const std::string& text, std::size_t from, const std::string& needle,
                          std::size_t skip) {
  Positions hits;
  for (std::size_t p = from; p + needle.size() <= text.size();) {
    if (text.compare(p, needle.size(), needle) == 0) {
      hits.push_back(p);
      p += skip;
    } else {
      ++p;
    }
  }
  return hits;
}

struct Variant {
  const char* name;
  NeedleScanner scanner;
  // False where the processor cannot run the variant; it is then passed over, since executing its
  // instructions would fault.
  bool available;
};

// The lambdas take the callback as auto& because its type is a closure local to NeedleScannerOf,
// which cannot be named here.
std::vector<Variant> NeedleVariants() {
  std::vector<Variant> variants;
  variants.push_back({"Plain", NeedleScannerOf([](const NeedleScan& s, std::size_t from, auto& f) {
                        return byte_search::detail::ScanNeedlePlain(s, from, f);
                      }),
                      true});
  variants.push_back({"TwoWay", TwoWayHits, true});
#ifdef OKIKAE_X86_VECTORS
  variants.push_back({"Sse2", NeedleScannerOf([](const NeedleScan& s, std::size_t from, auto& f) {
                        return byte_search::detail::ScanNeedleSse2(s, from, f);
                      }),
                      true});
  variants.push_back({"Avx2", NeedleScannerOf([](const NeedleScan& s, std::size_t from, auto& f) {
                        return byte_search::detail::ScanNeedleAvx2(s, from, f);
                      }),
                      byte_search::detail::HasAvx2()});
#endif
  return variants;
}

std::string RandomBytes(std::mt19937& random, std::size_t length) {
  // Few distinct letters make chance hits and near misses frequent. The two bytes above 0x7F are
  // negative where char is signed, so a comparison that mixes signedness would show. The braces
  // add no terminating zero, so sizeof is exactly the number of letters.
  static constexpr char kAlphabet[] = {'a', 'b', 'a', '\r', '\n', '\x88', '\x9F'};
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes += kAlphabet[random() % sizeof kAlphabet];
  return bytes;
}

// A failed ASSERT_EQ leaves only this function. A caller that must stop at the first failure wraps
// the call in ASSERT_NO_FATAL_FAILURE.
void ExpectEveryVariantAgrees(const std::string& text, std::size_t from, const std::string& needle,
                              std::size_t skip) {
  const Positions expect = PlainNeedleHits(text, from, needle, skip);
  for (const Variant& variant : NeedleVariants()) {
    if (!variant.available) continue;
    ASSERT_EQ(variant.scanner(text, from, needle, skip), expect)
        << variant.name << " " << ::testing::PrintToString(text.substr(0, 200)) << " / "
        << ::testing::PrintToString(needle.substr(0, 200)) << " (" << needle.size()
        << " bytes) from " << from << " skip " << skip;
  }
}

TEST(ScanNeedle, EveryWidthFindsWhatAPlainLoopFinds) {
  // The fixed seed gives the same rounds on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomBytes(random, random() % 150);
    const std::string needle = RandomBytes(random, 2 + random() % 4);
    // The start may equal the text's size, where nothing is left to find.
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    // Needles have 2 to 5 bytes, so a skip can land inside the hit, right behind it or beyond it.
    const std::size_t skip = 1 + random() % 5;
    ExpectEveryVariantAgrees(text, from, needle, skip);
  }
}

// Every needle of 2 to 9 bytes over two letters, where periods and critical
// positions take every form, in texts that hold it many times.
TEST(ScanNeedle, EveryShortNeedleOfTwoLettersInPeriodicTexts) {
  std::mt19937 random(13);
  for (std::size_t m = 2; m <= 9; ++m) {
    // Bit i chooses letter i, lowest bit first: with m = 3, bits = 6 gives "abb".
    for (unsigned bits = 0; bits < (1u << m); ++bits) {
      std::string needle;
      for (std::size_t i = 0; i < m; ++i) needle += (bits >> i & 1) ? 'b' : 'a';
      // About one piece in four is a prefix of the needle, which breaks the period and leaves
      // partial matches behind.
      std::string text;
      while (text.size() < 120) text += random() % 4 == 0 ? needle.substr(0, random() % m + 1) : needle;
      for (std::size_t skip : {std::size_t{1}, m})
        ASSERT_NO_FATAL_FAILURE(ExpectEveryVariantAgrees(text, random() % 3, needle, skip));
    }
  }
}

// Texts long enough that the candidate checks stop paying and the Two-Way
// search takes over: long needles that mismatch late, periodic needles in
// periodic texts, and a text of two-byte characters.
struct CostlyCase {
  const char* name;
  std::string text;
  std::string needle;
};

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// In LateMismatch the needle agrees for 60 bytes at nearly every start and fails only at its 'b';
// its one occurrence is at 20000. MemberTrails has its hits at the odd positions, from 1 on.
const CostlyCase kCostlyCases[] = {
    {"LateMismatch", std::string(20000, 'a') + Repeat("a", 60) + "ba", Repeat("a", 60) + "ba"},
    {"LateMismatchInALongNeedle", std::string(40000, 'a') + "b", std::string(3000, 'a') + "ba"},
    {"PeriodicNeedleInItsPeriod", Repeat("abaab", 5000), Repeat("abaab", 12) + "ab"},
    {"PeriodicNeedleMismatchingLate", Repeat("abcabd", 4000), Repeat("abcabd", 9) + "abcabca"},
    {"MemberTrails", Repeat("\x88\x9F", 12000), Repeat("\x9F\x88", 20)},
    {"PrefixRepeatsMismatchingBeforeTheLastByte", Repeat("xyzxyw", 6000),
     Repeat("xyzxyw", 30) + "xyzxyzx"},
};

class CostlyNeedles : public ::testing::TestWithParam<CostlyCase> {};

TEST_P(CostlyNeedles, TheFilterGivesUpAndTheResultStaysTheSame) {
  const CostlyCase& c = GetParam();
  const auto* t = reinterpret_cast<const unsigned char*>(c.text.data());
  const auto* n = reinterpret_cast<const unsigned char*>(c.needle.data());
  // No length check precedes this subtraction, so each row's text must be at least as long as its
  // needle.
  const NeedleScan s{t, c.text.size() - c.needle.size() + 1, n, c.needle.size()};
  auto skip_one = [](std::size_t p) { return p + 1; };
  // Proves that the row really reaches the handover; without it, a row that had become too cheap
  // would still pass and test nothing of the joining.
  EXPECT_NE(byte_search::detail::ScanNeedlePlain(s, 0, skip_one), kStop);
  for (std::size_t skip : {std::size_t{1}, std::size_t{2}, c.needle.size()})
    ASSERT_NO_FATAL_FAILURE(ExpectEveryVariantAgrees(c.text, 0, c.needle, skip));
}

INSTANTIATE_TEST_SUITE_P(Cases, CostlyNeedles, ::testing::ValuesIn(kCostlyCases),
                         test_support::RowName());

TEST(ScanNeedle, StopsWhenTold) {
  const std::string text(100, 'a');
  Positions hits;
  // The text holds 99 overlapping occurrences; the third call returns kStop, so a fourth must not
  // come.
  byte_search::ScanNeedle(text.data(), text.size(), 0, "aa", 2, [&](std::size_t p) {
    hits.push_back(p);
    return hits.size() == 3 ? kStop : p + 1;
  });
  EXPECT_EQ(hits, (Positions{0, 1, 2}));
}

// NeedleScannerOf leaves out needles of one byte, so they are checked through ScanNeedle itself.
// The 'a' at 1 lies before the start position 2 and must not be reported.
TEST(ScanNeedle, OneByteNeedle) {
  const std::string text = "xaxxaa";
  Positions hits;
  byte_search::ScanNeedle(text.data(), text.size(), 2, "a", 1, [&](std::size_t p) {
    hits.push_back(p);
    return p + 1;
  });
  EXPECT_EQ(hits, (Positions{4, 5}));
}

#ifdef OKIKAE_X86_VECTORS
TEST(ScanTwoBytes, EveryWidthFindsWhatAPlainLoopFinds) {
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomBytes(random, random() % 150);
    const std::size_t skip = 1 + random() % 3;
    Positions expect;
    // A skip of up to 3 can carry the position past the end, hence a less-than test rather than
    // one for inequality.
    for (std::size_t p = 0; p < text.size();) {
      if (text[p] == '\r' || text[p] == '\n') {
        expect.push_back(p);
        p += skip;
      } else {
        ++p;
      }
    }
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    // Each width differs only in the vector part passed in; the callback and the loop over the
    // remaining bytes are shared.
    auto run = [&](auto vector_part) {
      Positions hits;
      auto on_hit = [&](std::size_t p) {
        hits.push_back(p);
        return p + skip;
      };
      // The vector part leaves the last few bytes to a plain loop.
      std::size_t next = vector_part(t, text.size(), on_hit);
      while (next < text.size()) next = (t[next] == '\r' || t[next] == '\n') ? on_hit(next) : next + 1;
      return hits;
    };
    ASSERT_EQ(run([](auto* t, std::size_t n, auto& f) {
                return byte_search::detail::ScanTwoBytesSse2(t, n, 0, '\r', '\n', f);
              }),
              expect);
    if (byte_search::detail::HasAvx2()) {
      ASSERT_EQ(run([](auto* t, std::size_t n, auto& f) {
                  return byte_search::detail::ScanTwoBytesAvx2(t, n, 0, '\r', '\n', f);
                }),
                expect);
    }
  }
}
#endif

}  // namespace
}  // namespace okikae
