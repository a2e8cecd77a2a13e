#include "free_room.h"

#include <sys/statvfs.h>

namespace okikae::journal {

namespace {

// The free space is asked again once this much was kept since.
constexpr std::uint64_t kRoomRecheck = std::uint64_t{64} << 20;

}  // namespace

bool FreeRoom::Take(int fd, std::uint64_t size) {
  if (!known_ || taken_since_asked_ >= kRoomRecheck) {
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0) return false;
    const std::uint64_t total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    const std::uint64_t free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    const std::uint64_t floor = total / 100 * floor_percent_;
    room_ = free > floor ? free - floor : 0;
    known_ = true;
    taken_since_asked_ = 0;
  }
  if (size > room_) return false;
  room_ -= size;
  taken_since_asked_ += size;
  return true;
}

}  // namespace okikae::journal
