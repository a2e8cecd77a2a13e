/*
 * Opens the file behind a held descriptor once more by its /proc path; only on ENOENT does it turn
 * to the name in the folder, and then a different inode ends in ESTALE.
 */
#include "files/proc_fd.h"

#include <fcntl.h>

#include <cerrno>

#include "files/loaded_file.h"

namespace okikae {

UniqueFd ReopenHeld(int held, int flags, int folder, const std::string& name,
                    const struct stat& seen, bool follow) {
  UniqueFd file(::open(ProcPathOf(held).c_str(), flags));
  if (file.Valid() || errno != ENOENT) return file;
  file = UniqueFd(::openat(folder, name.c_str(), flags | (follow ? 0 : O_NOFOLLOW)));
  struct stat now;
  if (!file.Valid()) return file;
  if (::fstat(file.Get(), &now) != 0) return UniqueFd();
  if (!SameInode(now, seen)) {
    errno = ESTALE;
    return UniqueFd();
  }
  return file;
}

}  // namespace okikae
