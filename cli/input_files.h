#pragma once
// The files the command line names besides the ones to rewrite: pattern
// files (-S, -R) and the list of paths (--files-from).
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okikae::cli {

// The whole content of the file at `path`, byte for byte; `seen`, when
// given, gets the fstat of the file read. Throws EFOpenError naming `path`
// when it cannot be opened or is a folder, EFReadError when reading stops
// short.
std::string ReadWholeFile(const std::string& path, struct stat* seen = nullptr);

// The whole content of the pattern file given with `option` (-S or -R);
// `seen` as for ReadWholeFile, so that the run can refuse to rewrite it.
// Throws UsageError naming the option when it holds a NUL byte, which no
// text can hold (it would be written into every file); otherwise as
// ReadWholeFile.
std::string ReadPatternFile(const std::string& path, char option, struct stat* seen = nullptr);

// The paths listed in `bytes`, the list `list`: one a line, or
// NUL-separated when `null_separated`. Paths are kept byte for byte (a CR
// before a line's LF is part of the path); empty lines, and the empty end
// after a final separator, are left out. Throws as TakeListedPath.
std::vector<std::string> SplitPathList(std::string_view bytes, bool null_separated,
                                       std::string_view list);

// The rule SplitPathList splits by, one path at a time: the next path of
// `bytes` taken off their front, or nullopt when none is left. With `whole`
// false more of the list may follow `bytes`, so what follows the last
// separator is left in `bytes` as the start of a path still to come.
//
// Throws EFReadError naming `list` for an entry no list may hold: a line
// holding a NUL byte, which is a NUL-separated list read one path a line
// (refused as soon as the line's start shows it, so that an endless one
// is not held), an empty entry of a NUL-separated list, of which
// /dev/zero would give one without end, and an entry of PATH_MAX bytes or
// more, which no path can be (refused as soon as its start is that long).
std::optional<std::string_view> TakeListedPath(std::string_view& bytes, char separator, bool whole,
                                               std::string_view list);

}  // namespace okikae::cli
