#pragma once
// How much of the process's open-file limit (RLIMIT_NOFILE) each part of a
// run that keeps descriptors beyond the file at hand may hold: the file
// systems remembered for the flush, the old files waiting to be closed, the
// files made ready ahead. Together they stay below the limit whatever the
// number of files or file systems, leaving room for what the run's own
// thread opens for the file at hand (its load, its new file or recovery
// copy, its backup) and for the standard streams and the C library.
#include <sys/resource.h>

#include <cstddef>

namespace okikae {

struct DescriptorShares {
  std::size_t flush_handles;  // at least 1
  std::size_t closing_files;  // 0: each old file is closed where it is handed over
  std::size_t files_ahead;    // at least 1: one file ready at a time, none ahead
};

// Held back from the shares: the file at hand needs at most this many.
inline constexpr std::size_t kDescriptorsForTheFileAtHand = 16;
// A ready file holds its folder, itself and its new file, or in place its
// writer and its recovery copy's folder.
inline constexpr std::size_t kDescriptorsPerReadyFile = 4;

// The shares of a soft limit of `limit` descriptors (RLIM_INFINITY: none).
DescriptorShares SharesOf(rlim_t limit);
// The shares of this process's limit now.
DescriptorShares SharesOfOpenFileLimit();

}  // namespace okikae
