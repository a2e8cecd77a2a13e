// Each vector width of the byte scans against a plain loop, so that the
// SSE2 code is checked also on a processor that would choose AVX2.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/byte_search.h"

namespace okikae {
namespace {

using byte_search::kStop;
using byte_search::detail::NeedleScan;
using Positions = std::vector<std::size_t>;

// Every hit from `from` on, where the caller goes on `skip` bytes after each.
using NeedleScanner = std::function<Positions(const std::string&, std::size_t, const std::string&,
                                              std::size_t)>;

// Gives every scan the same signature, so one test can drive them all. The scan is captured by
// value, because the returned function outlives this call.
template <class Scan>
NeedleScanner NeedleScannerOf(Scan scan) {
  return [scan](const std::string& text, std::size_t from, const std::string& needle,
                std::size_t skip) {
    Positions hits;
    // The value returned is where the scan goes on. With a skip of 1, "aa" in "aaaa" is hit at 0,
    // 1 and 2; with a skip of 2, only at 0 and 2.
    auto on_hit = [&](std::size_t p) {
      hits.push_back(p);
      return p + skip;
    };
    // The subtraction below is unsigned and would wrap for a needle longer than the text, so such
    // input gives no hits without a scan. A text of 10 bytes and a needle of 3 leave 8 places to
    // start, 0 to 7.
    if (needle.size() >= 2 && needle.size() <= text.size()) {
      const NeedleScan s{reinterpret_cast<const unsigned char*>(text.data()),
                         text.size() - needle.size() + 1,
                         reinterpret_cast<const unsigned char*>(needle.data()), needle.size()};
      scan(s, from, on_hit);
    }
    return hits;
  };
}

// The loop the scans are measured against. Its bound adds instead of subtracting, so a needle
// longer than the text simply ends it. `skip` must be at least 1, or a hit would be found again
// for ever.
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
  // False where the processor lacks the instructions; calling the scanner there could kill the
  // whole test program.
  bool available;
};

std::vector<Variant> NeedleVariants() {
  std::vector<Variant> variants;
  variants.push_back({"Tail", NeedleScannerOf([](const NeedleScan& s, std::size_t from, auto& f) {
                        byte_search::detail::ScanNeedleTail(s, from, f);
                      }),
                      true});
#ifdef OKIKAE_X86_VECTORS
  variants.push_back({"Sse2", NeedleScannerOf([](const NeedleScan& s, std::size_t from, auto& f) {
                        byte_search::detail::ScanNeedleSse2(s, from, f);
                      }),
                      true});
  variants.push_back({"Avx2", NeedleScannerOf([](const NeedleScan& s, std::size_t from, auto& f) {
                        byte_search::detail::ScanNeedleAvx2(s, from, f);
                      }),
                      byte_search::detail::HasAvx2()});
#endif
  return variants;
}

// Few distinct bytes, with 'a' twice as likely, make short needles recur: "aa" starts at a given
// place with a chance of 4 in 49. The two bytes above 0x7F are negative where char is signed.
std::string RandomBytes(std::mt19937& random, std::size_t length) {
  static constexpr char kAlphabet[] = {'a', 'b', 'a', '\r', '\n', '\x88', '\x9F'};
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes += kAlphabet[random() % sizeof kAlphabet];
  return bytes;
}

TEST(ScanNeedle, EveryWidthFindsWhatAPlainLoopFinds) {
  // The fixed seed makes a failure repeatable. The generator runs on from one variant to the next,
  // so each gets texts of its own.
  std::mt19937 random(7);
  for (const Variant& variant : NeedleVariants()) {
    if (!variant.available) continue;
    for (int round = 0; round < 3000; ++round) {
      const std::string text = RandomBytes(random, random() % 150);
      const std::string needle = RandomBytes(random, 2 + random() % 4);
      // `from` may be the text's very end, or a place where the needle no longer fits; both must
      // give no hits.
      const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
      const std::size_t skip = 1 + random() % 5;
      ASSERT_EQ(variant.scanner(text, from, needle, skip),
                PlainNeedleHits(text, from, needle, skip))
          << variant.name << " " << ::testing::PrintToString(text) << " / "
          << ::testing::PrintToString(needle) << " from " << from << " skip " << skip;
    }
  }
}

TEST(ScanNeedle, StopsWhenTold) {
  const std::string text(100, 'a');
  Positions hits;
  // "aa" fits at 99 places here, so only kStop can end the list after three.
  byte_search::ScanNeedle(text.data(), text.size(), 0, "aa", 2, [&](std::size_t p) {
    hits.push_back(p);
    return hits.size() == 3 ? kStop : p + 1;
  });
  EXPECT_EQ(hits, (Positions{0, 1, 2}));
}

TEST(ScanNeedle, OneByteNeedle) {
  const std::string text = "xaxxaa";
  Positions hits;
  // The 'a' at 1 lies before the start at 2 and must not be reported.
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
    // A skip of 2 steps over the LF of a CR LF pair, a skip of 1 reports both bytes.
    const std::size_t skip = 1 + random() % 3;
    Positions expect;
    for (std::size_t p = 0; p < text.size();) {
      if (text[p] == '\r' || text[p] == '\n') {
        expect.push_back(p);
        p += skip;
      } else {
        ++p;
      }
    }
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    // Joins a vector part and the plain loop into one list of hits. The position handed over may
    // lie past the end: a hit at 148 in 149 bytes with a skip of 3 gives 151, and the loop then
    // does nothing.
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
