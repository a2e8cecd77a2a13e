/*
 * Gives tests temporary folders that vanish with their object, and file helpers that mostly turn a
 * failed system call into an exception. Open and Exists instead leave the result for the caller to
 * check. Reading and writing go through Open, so their descriptors are not passed on to programs
 * the tests start.
 */
#include "testsupport/temp_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "files/io_loops.h"
#include "files/unique_fd.h"

namespace okikae::test_support {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "okikae-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures there instead of throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = *this / name;
  WriteFile(path, bytes);
  return path;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string what;
    // Asked before is_directory, which follows links: a link to a folder would otherwise be
    // recorded as "/" and not as "-> " with its target.
    if (entry.is_symlink()) {
      what = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      what = std::string(1, '/');
    } else {
      what = ReadFile(entry.path().string());
    }
    seen.emplace(fs::relative(entry.path(), folder).string(), std::move(what));
  }
  return seen;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  UniqueFd fd = Open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!fd.Valid()) ThrowErrno(path);
  if (!WriteFully(fd.Get(), bytes.data(), bytes.size())) ThrowErrno("write " + path);
  // Some file systems report a failed write only at close, so its result counts too.
  if (fd.Close() != 0) ThrowErrno("close " + path);
  // The creation mask may have taken bits away.
  if (::chmod(path.c_str(), mode) != 0) ThrowErrno("chmod " + path);
}

std::string ReadFile(const std::string& path) {
  const UniqueFd fd = Open(path, O_RDONLY);
  if (!fd.Valid()) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  if (!ReadToEnd(fd.Get(), bytes)) ThrowErrno("read " + path);
  return bytes;
}

UniqueFd Open(const std::string& path, int flags, mode_t mode) {
  // The mode matters only when the flags let the call create a file.
  return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling link exists; any error counts as not there.
  return ::lstat(path.c_str(), &st) == 0;
}

struct stat StatOf(const std::string& path) {
  // Follows a link to its target, where LstatOf describes the link.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ThrowErrno(path);
  return st;
}

struct stat LstatOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) ThrowErrno(path);
  return st;
}

}  // namespace okikae::test_support
