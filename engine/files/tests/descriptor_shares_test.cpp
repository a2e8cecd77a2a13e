#include "files/descriptor_shares.h"

#include <gtest/gtest.h>

namespace okikae {
namespace {

std::size_t Held(const DescriptorShares& s) {
  return s.flush_handles + s.closing_files + s.files_ahead * kDescriptorsPerReadyFile;
}

// Whatever the limit, every part keeps what it cannot do without; where the
// limit allows it, all parts together leave the file at hand its room.
TEST(DescriptorShares, StayWithinTheLimit) {
  for (const rlim_t limit : {rlim_t{0}, rlim_t{8}, rlim_t{16}, rlim_t{17}, rlim_t{32}, rlim_t{33},
                             rlim_t{100}, rlim_t{1024}, rlim_t{1} << 20, RLIM_INFINITY}) {
    const DescriptorShares s = SharesOf(limit);
    EXPECT_GE(s.flush_handles, 1u) << limit;
    EXPECT_GE(s.files_ahead, 1u) << limit;
    if (limit >= 2 * kDescriptorsForTheFileAtHand) {
      EXPECT_LE(Held(s) + kDescriptorsForTheFileAtHand, limit) << limit;
    }
  }
}

TEST(DescriptorShares, ALowLimitClosesInPlaceAndReadiesOneFileAtATime) {
  const DescriptorShares s = SharesOf(8);
  EXPECT_EQ(s.flush_handles, 1u);
  EXPECT_EQ(s.closing_files, 0u);
  EXPECT_EQ(s.files_ahead, 1u);
}

TEST(DescriptorShares, ALargeLimitGivesEachPartItsMost) {
  const DescriptorShares large = SharesOf(1 << 20);
  const DescriptorShares none = SharesOf(RLIM_INFINITY);
  EXPECT_EQ(large.flush_handles, none.flush_handles);
  EXPECT_EQ(large.closing_files, none.closing_files);
  EXPECT_EQ(large.files_ahead, none.files_ahead);
  EXPECT_EQ(large.files_ahead, 128u);
  EXPECT_GT(large.closing_files, 0u);
}

}  // namespace
}  // namespace okikae
