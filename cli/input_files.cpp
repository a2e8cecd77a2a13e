/*
 * Reads whole files and splits lists of paths. Pattern files go through ReadWholeFile and are then
 * searched for NUL bytes. TakeListedPath cuts one entry at a time off the front of a view,
 * refusing those no path can be, and SplitPathList calls it on a complete list until none is left.
 */
#include "cli/input_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

#include "cli/options.h"
#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/unique_fd.h"
#include "messages/option_texts.h"
#include "messages/shell_quote.h"

namespace okikae::cli {

std::string ReadWholeFile(const std::string& path, struct stat* seen) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0) throw EFOpenError(path, errno);
  // Taken from the open descriptor, so it describes the very file that is read, even if the path
  // comes to name another.
  if (seen != nullptr) *seen = info;
  // Opening a folder for reading only succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) throw EFOpenError(path, EISDIR);
  std::string content;
  // The size only saves reallocations; a pipe or device has no such size to go by.
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
  if (!ReadToEnd(file.Get(), content))
    throw EFReadError(path, EFReadError::Reason::ShortRead, errno);
  return content;
}

std::string ReadPatternFile(const std::string& path, char option, struct stat* seen) {
  std::string content = ReadWholeFile(path, seen);
  if (content.find('\0') != std::string::npos) {
    throw UsageError(
        messages::texts::PatternFileHoldsNul(std::string("-") + option, messages::ShellQuote(path)));
  }
  return content;
}

namespace {

// A line is refused once a NUL byte shows in it, whole or not.
void RefuseNulInLine(std::string_view line, char separator, std::string_view list) {
  if (separator == '\n' && line.find('\0') != std::string_view::npos)
    throw Explained(EFReadError(list, EFReadError::Reason::HoldsNul), Why::ListLineHoldsNul);
}

// An entry no system call would take as a path is refused once its start
// shows it, so that a list without separators is not held whole.
void RefuseLongerThanAPath(std::string_view entry, std::string_view list) {
  // PATH_MAX counts the ending NUL, so where it is 4096 the longest entry taken has 4095 bytes.
  if (entry.size() >= PATH_MAX)
    throw Explained(EFReadError(list, EFReadError::Reason::ShortRead), Why::ListEntryTooLong);
}

}  // namespace

std::optional<std::string_view> TakeListedPath(std::string_view& bytes, char separator, bool whole,
                                               std::string_view list) {
  // Goes round again only after an empty line. From a, an empty line and b without a final line
  // break, the calls give a, then b if the list is whole; otherwise b stays in bytes.
  for (;;) {
    const std::size_t end = bytes.find(separator);
    if (end == std::string_view::npos) {
      RefuseNulInLine(bytes, separator, list);
      RefuseLongerThanAPath(bytes, list);
      if (!whole || bytes.empty()) return std::nullopt;
      const std::string_view last = bytes;
      bytes = {};
      return last;
    }
    const std::string_view entry = bytes.substr(0, end);
    RefuseNulInLine(entry, separator, list);
    RefuseLongerThanAPath(entry, list);
    if (entry.empty() && separator == '\0')
      throw Explained(EFReadError(list, EFReadError::Reason::ShortRead), Why::ListEntryEmpty);
    bytes.remove_prefix(end + 1);
    if (!entry.empty()) return entry;
  }
}

std::vector<std::string> SplitPathList(std::string_view bytes, bool null_separated,
                                       std::string_view list) {
  const char separator = null_separated ? '\0' : '\n';
  std::vector<std::string> paths;
  // Each entry is a view into the bytes of the list, so it is copied to outlive them.
  while (const std::optional<std::string_view> path = TakeListedPath(bytes, separator, true, list))
    paths.emplace_back(*path);
  return paths;
}

}  // namespace okikae::cli
