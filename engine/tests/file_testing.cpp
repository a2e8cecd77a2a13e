/*
 * Gives tests real files to work on: temporary folders, whole-file reads and writes, folder
 * listings, a tiny file system that can be filled, and a state folder of their own. Failures in
 * setting up are mostly thrown, while the destructors clean up without throwing. Some helpers
 * change the whole process, its mount namespace or its environment, and running a body as another
 * user needs root.
 */
#include "engine/tests/file_testing.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace okikae::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
  std::string pattern = (fs::temp_directory_path() / "okikae-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Maps each relative path to its content, so two snapshots compare with ==. Links are tested first
// because is_directory() follows them and would show a link to a folder as a folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string what;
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("short write to " + path);
  // open() takes the umask off the mode and ignores it for a file that exists already. Under umask
  // 022, 0666 would end as 0644 without this call.
  if (::chmod(path.c_str(), mode) != 0) throw std::system_error(errno, std::generic_category());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat does not follow links, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  return st;
}

struct stat LstatOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  return st;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

int RunAsNobody(const std::function<int()>& body) { return RunAsUser(kNobody, body); }

// Runs `body` in a child, so the test keeps its own user; what the body changes in memory is lost.
// Gives the body's exit code, 125 if the user could not be changed, 126 if the body threw, or 128
// plus the signal that ended it: 139 for signal 11.
int RunAsUser(uid_t uid, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // The user goes last: once root is given up, the groups can no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
      ::_exit(125);
    }
    int code = 126;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

SmallFileSystem::SmallFileSystem(std::size_t bytes, std::size_t inodes) {
  // A mount namespace of the test's own: the mount never shows outside it
  // and goes with the process, even when a test crashes.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "unshare");
  }
  // Mode 0777 lets a child running as another user create files here.
  std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (::mount("okikae-test", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "mount tmpfs");
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // Detaching works even while a file in it is still open. It happens before dir_ is destroyed, as
  // members go after this body.
  if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

void SmallFileSystem::FillUp(const std::string& name, off_t room) {
  const int fd = ::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), name);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial page, byte by byte.
  while (::write(fd, "f", 1) > 0) {
  }
  struct stat st;
  // Cuts `room` bytes off the end again: 65536 bytes less 8192 leave 57344. With a room of 0 the
  // file system stays full.
  if (room > 0 && ::fstat(fd, &st) == 0) (void)::ftruncate(fd, st.st_size > room ? st.st_size - room : 0);
  ::close(fd);
}

}  // namespace okikae::testing

namespace okikae::testing {

StateHome::StateHome() {
  // The old value is kept before setenv replaces it, as getenv's pointer may not survive that.
  if (const char* now = std::getenv("XDG_STATE_HOME")) previous_ = now;
  ::chmod(dir_.Path().c_str(), 0777);
  ::setenv("XDG_STATE_HOME", dir_.Path().c_str(), 1);
}

StateHome::~StateHome() {
  // A variable that was not set is removed again, which is not the same as setting it to an empty
  // string.
  if (previous_) {
    ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

std::vector<std::string> StateHome::Copies() const {
  // Listing a folder that does not exist would throw; here it means no copies yet.
  if (!Exists(Folder())) return {};
  return NamesIn(Folder());
}

}  // namespace okikae::testing
