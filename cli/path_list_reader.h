#pragma once
// The list of paths given with --files-from, read as the run goes rather
// than whole: through a buffer of a fixed size (grown only for a path longer
// than it), so that a list of millions of paths costs no more memory than
// one of ten. Split as SplitPathList splits.
#include <cstddef>
#include <optional>
#include <string>

#include "files/unique_fd.h"
#include "run/run_request.h"

namespace okikae::cli {

class PathListReader : public PathSequence {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} << 10;

  // Opens the file `list`, or takes standard input for "-"; NUL-separated
  // when `null_separated`, else one path a line. Throws EFOpenError naming
  // `list` when it cannot be opened or is a folder.
  PathListReader(const std::string& list, bool null_separated,
                 std::size_t buffer_size = kBufferSize);
  // Throws EFReadError naming the list when a read fails or an entry is
  // refused (TakeListedPath), RunInterrupted when a held signal comes while
  // it waits for the list.
  std::optional<std::string> Next() override;
  // Reads what the list has ready, without waiting; throws as Next.
  bool NextIsReady() override;

 private:
  // Reads on after what is left unread; sets at_end_ at the list's end.
  void ReadMore();

  const std::string name_;
  const UniqueFd own_;  // not for standard input
  const int fd_;
  const char separator_;
  std::string buffer_;
  std::size_t begin_ = 0;  // buffer_'s bytes from begin_ to end_ are unread
  std::size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace okikae::cli
