/*
 * Mounts a size-limited tmpfs on a temporary folder inside a private mount namespace, and can then
 * fill it or turn it read-only. A refused mount call throws with the system's error.
 */
#include "testsupport/small_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/unique_fd.h"

namespace okikae::test_support {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// 65536 bytes and 10 inodes give "size=65536,mode=0777,nr_inodes=10". The mode lets a child
// running as another user write there too.
std::string Options(std::size_t bytes, std::size_t inodes) {
  std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  return options;
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::size_t bytes, std::size_t inodes)
    : options_(Options(bytes, inodes)) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    ThrowErrno("unshare");
  }
  if (::mount("okikae-test", dir_.Path().c_str(), "tmpfs", 0, options_.c_str()) != 0) {
    ThrowErrno("mount tmpfs");
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // Runs before dir_ is destroyed, so the folder is no longer a mount point when it is removed;
  // detaching works even with files still open.
  if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

void SmallFileSystem::FillUp(const std::string& name, off_t room) {
  UniqueFd fd(::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) ThrowErrno(name);
  const std::string block(4096, 'f');
  while (::write(fd.Get(), block.data(), block.size()) > 0) {
  }
  // The last partial page, byte by byte.
  while (::write(fd.Get(), "f", 1) > 0) {
  }
  struct stat st;
  // With 65536 bytes written and a room of 100, the file is cut to 65436; a room as large as the
  // file empties it.
  if (room > 0 && ::fstat(fd.Get(), &st) == 0) {
    (void)::ftruncate(fd.Get(), st.st_size > room ? st.st_size - room : 0);
  }
}

void SmallFileSystem::MakeReadOnly() {
  // Refused while a file in it is still open for writing.
  if (::mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) != 0) {
    ThrowErrno("remount read-only");
  }
}

}  // namespace okikae::test_support
