#include "files/descriptor_shares.h"

#include <algorithm>
#include <cstdint>

namespace okikae {

namespace {

// What a large limit gives each part: past these, more descriptors buy
// nothing.
constexpr std::size_t kMostFlushHandles = 8;
constexpr std::size_t kMostClosingFiles = 64;
constexpr std::size_t kMostFilesAhead = 128;

}  // namespace

DescriptorShares SharesOf(rlim_t limit) {
  const std::size_t usable = limit == RLIM_INFINITY
                                 ? SIZE_MAX
                                 : static_cast<std::size_t>(std::min<rlim_t>(limit, SIZE_MAX));
  const std::size_t spare =
      usable > kDescriptorsForTheFileAtHand ? usable - kDescriptorsForTheFileAtHand : 0;
  // A quarter to the flush, a quarter to the closing, half to the files ahead.
  DescriptorShares shares;
  shares.flush_handles = std::clamp<std::size_t>(spare / 4, 1, kMostFlushHandles);
  shares.closing_files = std::min(spare / 4, kMostClosingFiles);
  shares.files_ahead =
      std::clamp<std::size_t>(spare / 2 / kDescriptorsPerReadyFile, 1, kMostFilesAhead);
  return shares;
}

DescriptorShares SharesOfOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SharesOf(RLIM_INFINITY);
  return SharesOf(limit.rlim_cur);
}

}  // namespace okikae
