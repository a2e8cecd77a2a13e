#pragma once
// How much a run keeps to be undone, and for how long.
#include <cstddef>
#include <cstdint>

namespace okikae::journal {

struct JournalSettings {
  // An old file on another file system than the state folder is copied up
  // to this size; a larger one is not kept.
  std::uint64_t copy_limit = std::uint64_t{256} << 20;
  // Kept files never take their file system below this share of free space
  // (in per cent).
  unsigned free_floor_percent = 5;
  // The runs kept: at most this many, of at most this many bytes in all
  // (the newest run is kept whatever its size).
  std::size_t keep_runs = 20;
  std::uint64_t keep_bytes = std::uint64_t{2} << 30;
};

}  // namespace okikae::journal
