#pragma once
// Old files copied into the run entry from another file system keep their
// names beside their files until the copies are on the disk, so that a
// power loss before then still finds them there; the names wait here, and
// go with one flush of the entry's file system for every few hundred.
// The run's own thread's alone.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace okikae::journal {

class RemovalsAfterFlush {
 public:
  // `entry`: the run entry, open; its file system is the one flushed.
  explicit RemovalsAfterFlush(int entry) : entry_(entry) {}

  // The old file's name `name` in `folder`, seen as `seen`, goes once the
  // copies are on the disk. False when it cannot wait: the caller removes
  // it now.
  bool RemoveOnceFlushed(int folder, const std::string& name, const struct stat& seen);
  // Flushes the entry's file system and removes the names that waited (each
  // only if it still holds the very old file). False with errno where the
  // flush failed: every old file then stays where it is, for an undo.
  bool FlushAndRemove();

 private:
  struct Removal {
    std::string folder;  // the folder's full path, as the kernel named it
    std::string name;
    dev_t dev;
    ino_t ino;
  };

  const int entry_;
  std::vector<Removal> removals_;
};

}  // namespace okikae::journal
