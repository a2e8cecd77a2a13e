#pragma once
// Advisory locks as the program asks them: without waiting.
#include <sys/file.h>

#include <cerrno>

namespace okikae {

// Whether another holder's lock refuses `operation` (LOCK_SH, LOCK_EX) on
// the open file `fd`. Locks are advisory: another program's lock refuses
// us, but a file system that keeps no locks at all (some network ones)
// refuses nothing.
inline bool LockRefused(int fd, int operation) {
  return ::flock(fd, operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace okikae
