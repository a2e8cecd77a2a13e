#include "cli/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/options.h"
#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/unique_fd.h"
#include "messages/catalogue.h"
#include "messages/shell_quote.h"

namespace okikae::cli {

std::string ReadWholeFile(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0) throw EFOpenError(path, errno);
  if (S_ISDIR(info.st_mode)) throw EFOpenError(path, EISDIR);
  std::string content;
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
  if (!ReadToEnd(file.Get(), content))
    throw EFReadError(path, EFReadError::Reason::ShortRead, errno);
  return content;
}

std::string ReadPatternFile(const std::string& path, char option) {
  std::string content = ReadWholeFile(path);
  if (content.find('\0') != std::string::npos) {
    throw UsageError(messages::Format(messages::Tr("option %s: the file %s holds a NUL byte"),
                                      {std::string("-") + option, messages::ShellQuote(path)}));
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
