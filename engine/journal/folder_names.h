#pragma once
// Every name in an open folder, read through a handle of its own so that
// the caller's handle keeps its place.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace okikae::journal {

// Calls `each` with every name in the open folder `folder` but "." and "..".
template <class Each>
bool ForEachName(int folder, Each&& each) {
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    each(std::string(name));
  }
  ::closedir(dir);
  return true;
}

}  // namespace okikae::journal
