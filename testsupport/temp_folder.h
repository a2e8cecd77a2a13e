#pragma once
// Real files for the tests: a private folder and whole-file reads and writes.
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "files/unique_fd.h"

namespace okikae::test_support {

// The names in a folder, sorted; hidden ones included.
std::vector<std::string> NamesIn(const std::string& folder);

// Everything under `folder`, by relative path: a file as its bytes, a link
// as "-> " and its target, a folder as "/". For comparing before and after.
std::map<std::string, std::string> Snapshot(const std::string& folder);

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
// `path` opened with `flags` and O_CLOEXEC, closed when the handle goes, so
// that a failing assertion leaks no descriptor; not Valid() on failure.
UniqueFd Open(const std::string& path, int flags, mode_t mode = 0);
bool Exists(const std::string& path);          // without following a final link
struct stat StatOf(const std::string& path);   // follows links
struct stat LstatOf(const std::string& path);  // does not

// A fresh folder (mode 0700) under the system's temporary folder, removed
// with all it holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const { return NamesIn(path_); }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name` in the folder.
  std::string Read(const std::string& name) const { return ReadFile(*this / name); }

 private:
  std::string path_;
};

}  // namespace okikae::test_support
