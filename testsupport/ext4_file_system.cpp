/*
 * Makes an ext4 file system in an image file and mounts it through a loop device on a temporary
 * folder. The constructor goes step by step and stops at the first that fails, leaving the reason
 * in why_not_. Mount() is shared with MountAgain() and Debugfs(), and takes a free device anew
 * each time. mounted_ tells the other methods, and the destructor, whether there is something to
 * unmount.
 */
#include "testsupport/ext4_file_system.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "files/unique_fd.h"
#include "testsupport/run_program.h"

namespace okikae::test_support {

namespace {

// The system's own tool, wherever Debian keeps it.
std::string Tool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool RunTool(const std::string& name, std::vector<std::string> args) {
  Invocation how;
  how.program = Tool(name);
  if (how.program.empty()) return false;
  how.args = std::move(args);
  return RunProgram(how).exit_code == 0;
}

// Reads errno, so it must come before any call that could overwrite it.
std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Ext4FileSystem::Ext4FileSystem(std::size_t bytes, std::string options)
    : image_(image_folder_ / "ext4.img"), options_(std::move(options)) {
  if (Tool("mkfs.ext4").empty()) {
    why_not_ = "no mkfs.ext4";
    return;
  }
  {
    // The block closes the descriptor before mkfs.ext4 runs. mkfs.ext4 is given no size and takes
    // it from the file's length, set here.
    const UniqueFd image(::open(image_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!image.Valid() || ::ftruncate(image.Get(), static_cast<off_t>(bytes)) != 0) {
      why_not_ = Failed("image");
      return;
    }
  }
  if (!RunTool("mkfs.ext4", {"-q", "-F", image_})) {
    why_not_ = "mkfs.ext4 failed";
    return;
  }
  // A new namespace still inherits shared propagation; marking every mount private keeps the later
  // one from showing outside.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not_ = Failed("unshare");
    return;
  }
  mounted_ = Mount();
}

Ext4FileSystem::~Ext4FileSystem() {
  // Detaches even while files in it are open. The TempDir members are removed only after this
  // body, when the mount no longer covers the folder.
  if (mounted_) (void)::umount2(Path().c_str(), MNT_DETACH);
}

// A loop device that lets go of the image by itself once unmounted. Tests
// run side by side: another may take the free device between asking for it
// and configuring it, which is then asked for again.
bool Ext4FileSystem::Mount() {
  const UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  const UniqueFd image(::open(image_.c_str(), O_RDWR | O_CLOEXEC));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int number = control.Valid() ? ::ioctl(control.Get(), LOOP_CTL_GET_FREE) : -1;
    if (number < 0) {
      why_not_ = Failed("no free loop device");
      return false;
    }
    const std::string device = "/dev/loop" + std::to_string(number);
    // Held open until mount() has the device: with autoclear, the last close would let go of the
    // image.
    const UniqueFd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
    loop_config config{};
    config.fd = static_cast<__u32>(image.Get());
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (!loop.Valid() || !image.Valid() || ::ioctl(loop.Get(), LOOP_CONFIGURE, &config) != 0) {
      why_not_ = Failed(device);
      if (errno == EBUSY) continue;
      return false;
    }
    if (::mount(device.c_str(), Path().c_str(), "ext4", 0,
                options_.empty() ? nullptr : options_.c_str()) != 0) {
      // Recorded before the ioctl below, which could change errno.
      why_not_ = Failed("mount ext4");
      (void)::ioctl(loop.Get(), LOOP_CLR_FD);
      return false;
    }
    return true;
  }
  // Reached when all 100 attempts found the device busy; why_not_ names the last one.
  return false;
}

bool Ext4FileSystem::Unmount() {
  // Without MNT_DETACH this fails while a file in it is still open.
  if (!mounted_ || ::umount2(Path().c_str(), 0) != 0) {
    why_not_ = Failed("umount");
    return false;
  }
  mounted_ = false;
  return true;
}

bool Ext4FileSystem::MountAgain() {
  if (!mounted_) mounted_ = Mount();
  return mounted_;
}

bool Ext4FileSystem::Debugfs(const std::string& request) {
  // Wholly written out before debugfs reads the image.
  if (!mounted_ || ::umount2(Path().c_str(), 0) != 0) {
    why_not_ = Failed("umount");
    return false;
  }
  mounted_ = false;
  const bool done = RunTool("debugfs", {"-w", "-R", request, image_});
  if (!done) why_not_ = "debugfs failed";
  // Mounted again even when debugfs failed, so the object stays usable; success needs both.
  mounted_ = Mount();
  return done && mounted_;
}

}  // namespace okikae::test_support
