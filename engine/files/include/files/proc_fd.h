#pragma once
// An open file seen through /proc/self/fd: the kernel's own name for what a
// descriptor holds. Opening that name opens the very file (never what a
// path names by then), and reading the link gives the path the kernel knows.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "files/unique_fd.h"

namespace okikae {

inline std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The absolute path the kernel gives the open file or folder `fd`; empty
// without /proc, or when the path is too long.
inline std::optional<std::string> KernelPathOf(int fd) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink(ProcPathOf(fd).c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') {
    return std::nullopt;
  }
  return std::string(path, static_cast<std::size_t>(length));
}

// The very file the open descriptor `held` stands for (an O_PATH one, say),
// opened anew with `flags`: through /proc, whatever its name holds by now.
// Without /proc, its name `name` in `folder` (AT_FDCWD for a path) is opened
// again, a link at it not followed unless `follow`, and must still hold the
// inode of `seen`. Invalid with errno where it cannot be opened (ESTALE:
// the name holds another file by now).
UniqueFd ReopenHeld(int held, int flags, int folder, const std::string& name,
                    const struct stat& seen, bool follow = false);

}  // namespace okikae
