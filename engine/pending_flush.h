#pragma once
// The file systems a run has written to, so that the run can flush each of
// them once before it reports "Finished!".
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace okikae {

class PendingFlush {
 public:
  PendingFlush() = default;
  PendingFlush(const PendingFlush&) = delete;
  PendingFlush& operator=(const PendingFlush&) = delete;
  ~PendingFlush();  // closes what it holds, flushing nothing

  // Remembers the file system of the open file `fd` (the first file seen on
  // each file system keeps a handle for the flush).
  void Remember(int fd);
  // The same, for a caller that already knows the file's device (st_dev),
  // which saves a stat per file.
  void Remember(int fd, dev_t device);
  // Flushes every remembered file system once (syncfs) and forgets them.
  // Throws EWriteError when the system reports that written data was lost.
  void FlushAll();

  std::size_t FileSystemCount() const { return entries_.size(); }

  // The process's umask, read at the first call of a run and kept: a run
  // changes none, and a save needs it to know whether a new file's mode
  // must be set again, which saves a call per file.
  mode_t CreationMask();

 private:
  struct Entry {
    dev_t device;
    int fd;
  };
  std::vector<Entry> entries_;
  std::optional<mode_t> creation_mask_;
};

}  // namespace okikae
