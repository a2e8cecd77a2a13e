#pragma once
// What a load hands on to the save of the same file: where the file is, held
// open, and what it looked like when it was read, so that the save writes
// that file and no other.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "files/folder_handle.h"
#include "files/runner.h"
#include "files/unique_fd.h"
#include "files/writer_watch.h"

namespace okikae {

struct LoadedFile {
  std::string path;  // as listed: failures name it
  // The folder the file is in, held open: the save works relative to it
  // and never looks the path up again. For a listed symbolic link, the
  // folder that held the file the link led to at load time, as the kernel
  // named it. Shared with the files of the same folder listed next to it.
  FolderHandle folder;
  std::string name;  // the file's name in `folder`
  // The file itself, open for reading (and for writing where the runner
  // may write it), under a shared advisory lock until the save is over, or
  // an exclusive one where the load was asked for it (`locked_for_saving`).
  UniqueFd file;
  bool locked_for_saving = false;
  // Whether a read lease on `file` watches for other programs' writers
  // (files/writer_watch.h).
  WriterWatch writers = WriterWatch::Unwatched;
  // Where another program had the file open for writing at the load: the
  // digest of the bytes read (by the load, or by the save that streams
  // them), which the save reads the file for again.
  std::optional<std::uint64_t> read_digest;
  // The load's statx said the file is neither immutable nor append-only
  // (false where the file system does not say).
  bool no_write_barring_flags = false;
  struct stat seen {};  // device, inode, size, times, owner, mode at load
  bool writable = false;
  // The file is a mount point of its own, or is mounted over another name
  // (a bind mount of one file): no other file can take its place for both.
  bool own_mount = false;
  // Who runs the run, from its guards; unknown where the file was loaded
  // without them.
  Runner runner;
};

// Whether `now` is the file `then` described, unchanged: the same device
// and inode, size, modification time and change time.
inline bool Unchanged(const struct stat& then, const struct stat& now) {
  return then.st_dev == now.st_dev && then.st_ino == now.st_ino &&
         then.st_size == now.st_size && then.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         then.st_mtim.tv_nsec == now.st_mtim.tv_nsec && then.st_ctim.tv_sec == now.st_ctim.tv_sec &&
         then.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

inline bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace okikae
