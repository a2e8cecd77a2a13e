#pragma once
// The free-space floor of one file system: kept old contents never take it
// below a share of free space. The free space is asked once and then counted
// down as contents are kept, asked again only every so often, so that a run
// of many small files asks rarely. A run has one for its entry's file system
// and one for each mount whose old files it keeps at the mount's top
// (mount_keeps.h). Any thread may ask.
#include <cstdint>
#include <mutex>

namespace okikae::journal {

class FreeSpace {
 public:
  // With `floor_percent` of the file system kept free.
  explicit FreeSpace(unsigned floor_percent) : floor_percent_(floor_percent) {}

  // Whether `size` more bytes may be kept on the file system of the open
  // file `on` without going below the floor; if so, they are counted as
  // kept. `on` is any file of that one file system, call after call.
  bool RoomFor(int on, std::uint64_t size);

 private:
  const unsigned floor_percent_;
  std::mutex mutex_;  // everything below
  // The free space last asked, less what was kept since.
  bool known_ = false;
  std::uint64_t room_ = 0;
  std::uint64_t kept_since_asked_ = 0;
};

}  // namespace okikae::journal
