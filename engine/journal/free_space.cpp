#include "free_space.h"

#include <sys/statvfs.h>

namespace okikae::journal {

namespace {

// The free space is asked again once this much was kept since it was last
// asked.
constexpr std::uint64_t kRoomRecheck = std::uint64_t{64} << 20;

}  // namespace

bool FreeSpace::RoomFor(int on, std::uint64_t size) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!known_ || kept_since_asked_ >= kRoomRecheck) {
    struct statvfs fs {};
    if (::fstatvfs(on, &fs) != 0) return false;
    const std::uint64_t total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    const std::uint64_t free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    const std::uint64_t floor = total / 100 * floor_percent_;
    room_ = free > floor ? free - floor : 0;
    known_ = true;
    kept_since_asked_ = 0;
  }
  if (size > room_) return false;
  room_ -= size;
  kept_since_asked_ += size;
  return true;
}

}  // namespace okikae::journal
