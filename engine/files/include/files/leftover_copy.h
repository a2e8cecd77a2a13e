#pragma once
// A copy of a file's old content that a save in place left in the runner's
// state folder when it was cut off in the middle (files/recovery_copy.h),
// found by the inode number in its name, and what it says of a file that
// has that number now. The number alone says nothing: it is handed out
// again once a file is gone, so the record beside the copy
// (files/torn_record.h) decides.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "files/torn_record.h"
#include "files/unique_fd.h"

namespace okikae {

enum class LeftoverMatch {
  OtherFile,     // another file has the number now: the copy is not its
  AsCutLeft,     // the very file, as the cut left it: the copy is its old content
  ChangedSince,  // the very file, changed since the cut
  Unrecorded,    // a copy whose record is missing (an earlier version's) or unreadable
};

struct LeftoverCopy {
  UniqueFd copy;  // open for reading
  off_t size = 0;
  std::optional<TornRecord> record;
};

// The copy at `copy_path` (a full path into the state folder) opened, only
// where the folder is the runner's alone and the copy the runner's regular
// file, never through a link; none otherwise.
std::optional<LeftoverCopy> OpenLeftoverCopy(const std::string& copy_path);

// What `left` says of the file open as `file` (for reading; `seen` its
// fstat).
LeftoverMatch MatchLeftover(const LeftoverCopy& left, int file, const struct stat& seen);
// The same from the copy's path; Unrecorded where it cannot be opened.
LeftoverMatch MatchLeftover(const std::string& copy_path, int file, const struct stat& seen);

}  // namespace okikae
