#include "cli/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/options.h"
#include "engine/failures.h"

namespace okikae::cli {

namespace {

// Closes the descriptor on every way out.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { if (fd_ >= 0) ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads `fd` to its end; false when a read fails.
bool ReadToEnd(int fd, std::string& out) {
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    const ssize_t got = ::read(fd, out.data() + used, kChunk);
    if (got < 0 && errno == EINTR) { out.resize(used); continue; }
    out.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got <= 0) return got == 0;
  }
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) throw EFOpenError(path, errno);
  if (S_ISDIR(info.st_mode)) throw EFOpenError(path, EISDIR);
  std::string content;
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
  if (!ReadToEnd(file.get(), content))
    throw EFReadError(path, EFReadError::Reason::ShortRead, errno);
  return content;
}

std::string ReadPatternFile(const std::string& path, char option) {
  std::string content = ReadWholeFile(path);
  if (content.find('\0') != std::string::npos) {
    throw UsageError(std::string("option -") + option + ": the file '" + path +
                     "' holds a NUL byte");
  }
  return content;
}

std::vector<std::string> SplitPathList(std::string_view bytes, bool null_separated) {
  const char separator = null_separated ? '\0' : '\n';
  std::vector<std::string> paths;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(separator);
    const std::string_view entry = bytes.substr(0, end);
    if (!entry.empty()) paths.emplace_back(entry);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return paths;
}

std::vector<std::string> ReadPathList(const std::string& list, bool null_separated) {
  if (list != "-") return SplitPathList(ReadWholeFile(list), null_separated);
  std::string content;
  if (!ReadToEnd(STDIN_FILENO, content))
    throw EFReadError(list, EFReadError::Reason::ShortRead, errno);
  return SplitPathList(content, null_separated);
}

}  // namespace okikae::cli
