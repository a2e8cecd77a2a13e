#pragma once
// The room a run may still take on one file system without going below the
// free-space floor: asked of the file system once, and again only after
// enough was kept since, so that a run of many small files asks rarely.
#include <cstdint>

namespace okikae::journal {

class FreeRoom {
 public:
  explicit FreeRoom(unsigned floor_percent) : floor_percent_(floor_percent) {}
  // Whether `size` more bytes may be kept on the file system of the open
  // file `fd`; if so, they are counted as taken.
  bool Take(int fd, std::uint64_t size);

 private:
  unsigned floor_percent_;
  bool known_ = false;
  std::uint64_t room_ = 0;
  std::uint64_t taken_since_asked_ = 0;
};

}  // namespace okikae::journal
