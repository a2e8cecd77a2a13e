#pragma once
// A file system of the test's own, so that a full disk or a read-only file
// system fails for real, also for root.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

// A tmpfs of `bytes` bytes (and at most `inodes` files and folders, its own
// root counted, when not 0) mounted on a fresh folder, in a mount namespace
// private to this process (and the children it starts afterwards), so the
// mount never shows outside and goes with the process even after a crash.
// Unmounted when the object goes. Needs root (OKIKAE_REQUIRE_ROOT first);
// throws when the mount fails.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes, std::size_t inodes = 0);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::string& Path() const { return dir_.Path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Names() const { return dir_.Names(); }
  std::string Write(const std::string& name, const std::string& bytes) const { return dir_.Write(name, bytes); }
  std::string Read(const std::string& name) const { return dir_.Read(name); }

  // Writes a file named `name` until the file system is full, then gives
  // `room` bytes back.
  void FillUp(const std::string& name, off_t room = 0);
  // From now on nothing in it may be written, created or removed.
  void MakeReadOnly();

 private:
  TempDir dir_;
  std::string options_;
  bool mounted_ = false;
};

}  // namespace okikae::test_support
