#pragma once
// An open file seen through /proc/self/fd: the kernel's own name for what a
// descriptor holds. Opening that name opens the very file (never what a
// path names by then), and reading the link gives the path the kernel knows.
#include <limits.h>
#include <unistd.h>

#include <optional>
#include <string>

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

}  // namespace okikae
