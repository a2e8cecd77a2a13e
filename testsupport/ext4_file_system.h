#pragma once
// A disk file system of the test's own, for what a tmpfs does not keep (most
// inode flags): an ext4 image made by mkfs.ext4, mounted through a loop
// device in a mount namespace private to this process, as SmallFileSystem
// is. Needs root (OKIKAE_REQUIRE_ROOT first), mkfs.ext4 and a free loop
// device; where one is missing, Mounted() is false and WhyNot() says why.
#include <cstddef>
#include <string>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

class Ext4FileSystem {
 public:
  // `options` are the mount's (as mount -o takes them), "" for none.
  explicit Ext4FileSystem(std::size_t bytes = std::size_t{16} << 20, std::string options = "");
  ~Ext4FileSystem();
  Ext4FileSystem(const Ext4FileSystem&) = delete;
  Ext4FileSystem& operator=(const Ext4FileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_not_; }

  const std::string& Path() const { return mount_point_.Path(); }
  std::string operator/(const std::string& name) const { return mount_point_ / name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    return mount_point_.Write(name, bytes);
  }
  std::string Read(const std::string& name) const { return mount_point_.Read(name); }

  // Runs debugfs with `request` (-w -R) on the image, unmounted meanwhile:
  // for what the kernel would refuse the test itself. False when it fails.
  bool Debugfs(const std::string& request);
  // Unmounts it, as a stick pulled out; MountAgain mounts the same image at
  // the same folder. False when that fails.
  bool Unmount();
  bool MountAgain();

 private:
  bool Mount();

  TempDir image_folder_;
  TempDir mount_point_;
  std::string image_;
  std::string options_;
  std::string why_not_;
  bool mounted_ = false;
};

}  // namespace okikae::test_support
