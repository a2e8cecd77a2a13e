#pragma once
// The file systems a run has written to, so that the run can flush each of
// them once before it reports "Finished!". It keeps one handle of its own per
// file system and nothing else: no file's lock, no file kept open.
#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "engine/unique_fd.h"

namespace okikae {

class PendingFlush {
 public:
  PendingFlush() = default;
  PendingFlush(const PendingFlush&) = delete;
  PendingFlush& operator=(const PendingFlush&) = delete;
  ~PendingFlush() = default;  // closes what it holds, flushing nothing

  // Remembers the file system of the open file or folder `fd`. The first one
  // seen on each file system is duplicated for the flush; hand it a folder
  // rather than a locked file, whose lock the duplicate would keep.
  void Remember(int fd);
  // The same, for a caller that already knows the device (st_dev), which
  // saves a stat per file.
  void Remember(int fd, dev_t device);
  // Flushes every remembered file system once (syncfs) and forgets them.
  // Throws EWriteError when the system reports that written data was lost.
  void FlushAll();

  std::size_t FileSystemCount() const { return entries_.size(); }

 private:
  struct Entry {
    dev_t device;
    UniqueFd handle;
  };
  std::vector<Entry> entries_;
};

}  // namespace okikae
