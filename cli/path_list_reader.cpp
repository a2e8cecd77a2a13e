#include "cli/path_list_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/input_files.h"
#include "failures/failures.h"
#include "run/interruption.h"

namespace okikae::cli {

namespace {

UniqueFd OpenList(const std::string& list) {
  if (list == "-") return UniqueFd();
  UniqueFd file(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0) throw EFOpenError(list, errno);
  if (S_ISDIR(info.st_mode)) throw EFOpenError(list, EISDIR);
  return file;
}

// Whether a read of `fd` would give bytes, or the end, without waiting.
bool HasBytesReady(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;
}

}  // namespace

PathListReader::PathListReader(const std::string& list, bool null_separated,
                               std::size_t buffer_size)
    : name_(list),
      own_(OpenList(list)),
      fd_(own_.Valid() ? own_.Get() : STDIN_FILENO),
      separator_(null_separated ? '\0' : '\n'),
      buffer_(buffer_size == 0 ? 1 : buffer_size, '\0') {}

std::optional<std::string> PathListReader::Next() {
  for (;;) {
    std::string_view unread(buffer_.data() + begin_, end_ - begin_);
    const std::optional<std::string_view> path = TakeListedPath(unread, separator_, at_end_, name_);
    begin_ = end_ - unread.size();
    if (path) return std::string(*path);
    if (at_end_) return std::nullopt;
    ReadMore();
  }
}

bool PathListReader::NextIsReady() {
  for (;;) {
    std::string_view unread(buffer_.data() + begin_, end_ - begin_);
    if (at_end_ || TakeListedPath(unread, separator_, false, name_)) return true;
    if (!HasBytesReady(fd_)) return false;
    ReadMore();
  }
}

void PathListReader::ReadMore() {
  // What is left is the start of a path: it goes to the front, and the
  // buffer grows only when that start fills it.
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  // A list on a pipe may keep the run waiting for long: a signal stops it
  // as it stops the run between two files.
  WaitToRead(fd_);
  // Whatever a read gives is used at once: a list coming through a pipe is
  // worked on as it comes.
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw EFReadError(name_, EFReadError::Reason::ShortRead, errno);
  if (got == 0) at_end_ = true;
  end_ += static_cast<std::size_t>(got);
}

}  // namespace okikae::cli
