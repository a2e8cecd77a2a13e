#include "files/inode_flags.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace okikae {

namespace {

constexpr unsigned kCarried = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL |
                              FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                              FS_NOCOMP_FL | FS_NOCOW_FL | FS_DAX_FL;

// The kernel reads and writes an int, whatever the request's declared type.
bool GetFlags(int fd, unsigned& flags) {
  int value = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) return false;
  flags = static_cast<unsigned>(value);
  return true;
}

bool SetFlags(int fd, unsigned flags) {
  int value = static_cast<int>(flags);
  return ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
}

bool NoFlagsHere(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS; }

// The file system takes all flags at once or none: after a refusal, each of
// `wanted` is tried alone, so that `to` gets every flag it can be given
// (a backup is kept with them). Returns the refusal's errno.
int SetWhatCanBeSet(int to, unsigned to_flags, unsigned wanted) {
  const int refusal = errno;
  unsigned now = to_flags & ~kCarried;
  for (unsigned bit = 1; bit != 0; bit <<= 1) {
    if ((wanted & bit) != 0 && SetFlags(to, now | bit)) now |= bit;
  }
  return refusal;
}

}  // namespace

int CarryInodeFlags(int from, int to) {
  unsigned from_flags = 0;
  if (!GetFlags(from, from_flags)) return NoFlagsHere(errno) ? 0 : errno;
  const unsigned wanted = from_flags & kCarried;
  unsigned to_flags = 0;
  if (!GetFlags(to, to_flags)) {
    if (!NoFlagsHere(errno)) return errno;
    return wanted == 0 ? 0 : EOPNOTSUPP;
  }
  if ((to_flags & kCarried) == wanted) return 0;
  if (!SetFlags(to, (to_flags & ~kCarried) | wanted)) return SetWhatCanBeSet(to, to_flags, wanted);
  unsigned now = 0;
  if (!GetFlags(to, now)) return errno;
  return (now & kCarried) == wanted ? 0 : EOPNOTSUPP;
}

}  // namespace okikae
