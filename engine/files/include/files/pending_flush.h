#pragma once
// What a run leaves to be finished before it reports "Finished!": the file
// systems it has written to, each to be flushed once, and the replaced old
// files still to be closed (their freeing can wait for the disk; see
// OldFileCloser). It keeps a handle of its own for each of the file systems
// written to last, a bounded number of them whatever a run touches (see
// DescriptorShares), and no file's lock: a file system it must let go is
// flushed then, and remembered anew by the next write to it.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "files/old_file_closer.h"
#include "files/unique_fd.h"

namespace okikae {

class PendingFlush {
 public:
  // As many handles as the open-file limit spares (see DescriptorShares).
  PendingFlush();
  // At most `most_handles` (at least 1) handles.
  explicit PendingFlush(std::size_t most_handles);
  PendingFlush(const PendingFlush&) = delete;
  PendingFlush& operator=(const PendingFlush&) = delete;
  ~PendingFlush() = default;  // closes what it holds, flushing nothing

  // Remembers the file system of the open file or folder `fd`. The first one
  // seen on each file system is duplicated for the flush; hand it a folder
  // rather than a locked file, whose lock the duplicate would keep. When
  // every handle is taken, the file system written to longest ago is
  // flushed (syncfs) and let go first; a loss it reports is thrown by
  // FlushAll.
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
  // system reports that written data was lost: explained as Why::NotFlushed,
  // naming the folder (or file) on that file system it was handed first,
  // with the system's reason.
  void FlushAll();

  std::size_t FileSystemCount() const { return entries_.size(); }

 private:
  struct Entry {
    dev_t device;
    UniqueFd handle;
  };
  // A file system that reported a loss: where it is, as the kernel names
  // what the handle holds (empty without /proc), and why.
  struct Loss {
    std::string where;
    int error = 0;
  };
  // Flushes the entry written to longest ago and closes its handle.
  void LetGoOfOldest();
  // Flushes the entry's file system; the first loss is kept.
  void Flush(const Entry& e);

  const std::size_t most_handles_;
  std::vector<Entry> entries_;  // the one written to last at the back
  std::optional<Loss> lost_;    // since the last FlushAll
  OldFileCloser closer_;
};

}  // namespace okikae
