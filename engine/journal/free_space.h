#pragma once
// The free-space floor of the run entry's file system: kept old contents
// never take it below a share of free space. The free space is asked once
// and then counted down as contents are kept, asked again only every so
// often, so that a run of many small files asks rarely. Any thread may ask.
#include <cstdint>
#include <mutex>

namespace okikae::journal {

class FreeSpace {
 public:
  // The file system of the open `folder`, with `floor_percent` of it kept free.
  FreeSpace(int folder, unsigned floor_percent) : folder_(folder), floor_percent_(floor_percent) {}

  // Whether `size` more bytes may be kept without going below the floor;
  // if so, they are counted as kept.
  bool RoomFor(std::uint64_t size);

 private:
  const int folder_;
  const unsigned floor_percent_;
  std::mutex mutex_;  // everything below
  // The free space last asked, less what was kept since.
  bool known_ = false;
  std::uint64_t room_ = 0;
  std::uint64_t kept_since_asked_ = 0;
};

}  // namespace okikae::journal
