#pragma once
// A file known by its device and inode: the same file whatever path, link or
// mount names it.
#include <sys/stat.h>
#include <sys/types.h>

#include <compare>

namespace okikae {

struct InodeId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend auto operator<=>(const InodeId&, const InodeId&) = default;
};

inline InodeId InodeOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

}  // namespace okikae
