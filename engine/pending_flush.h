#pragma once
// The file systems a run has written to, so that the run can flush each of
// them once before it reports "Finished!".
#include <sys/types.h>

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

 private:
  struct Entry {
    dev_t device;
    int fd;
  };
  std::vector<Entry> entries_;
};

}  // namespace okikae
