#pragma once
// What a run leaves to be finished before it reports "Finished!": the file
// systems it has written to, each to be flushed once, and the replaced old
// files still to be closed (their freeing can wait for the disk; see
// OldFileCloser). It keeps one handle of its own per file system, and no
// file's lock.
#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "engine/old_file_closer.h"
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
  // Takes an old file whose last name the run has just removed or
  // replaced, to be closed off the run's thread. The caller gives back any
  // lock it holds first.
  void CloseRemoved(UniqueFd old_file);
  // Waits for the old files to be closed, then flushes every remembered
  // file system once (syncfs) and forgets them. Throws EWriteError when the
  // system reports that written data was lost.
  void FlushAll();

  std::size_t FileSystemCount() const { return entries_.size(); }

 private:
  struct Entry {
    dev_t device;
    UniqueFd handle;
  };
  std::vector<Entry> entries_;
  OldFileCloser closer_;
};

}  // namespace okikae
