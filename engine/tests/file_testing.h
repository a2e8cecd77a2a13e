#pragma once
// Real files for the tests: a private folder, whole-file reads and writes, a
// small file system that fills up, and a child process that runs as an
// unprivileged user so that permission checks apply even under root.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace okikae::testing {

// The names in a folder, sorted; hidden ones included.
std::vector<std::string> NamesIn(const std::string& folder);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const { return NamesIn(path_); }

 private:
  std::string path_;
};

// Everything under `folder`, by relative path: a file as its bytes, a link
// as "-> " and its target, a folder as "/". For comparing before and after.
std::map<std::string, std::string> Snapshot(const std::string& folder);

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);     // without following a final link
struct stat StatOf(const std::string& path);   // follows links
struct stat LstatOf(const std::string& path);  // does not

// Whether the tests run as root: the only way here to mount a file system or
// to become another user.
bool RunningAsRoot();

// Skips a test that needs root to make its failure real (mount, change user).
#define OKIKAE_REQUIRE_ROOT()                                           \
  do {                                                                  \
    if (!::okikae::testing::RunningAsRoot()) {                          \
      GTEST_SKIP() << "needs root to mount or to change user";          \
    }                                                                   \
  } while (0)

// The unprivileged user the permission tests run as.
inline constexpr uid_t kNobody = 65534;

// Runs `body` in a forked child that has dropped to kNobody (user and
// group, no supplementary groups). Returns the child's exit code: `body`'s
// result, or 125 when the child could not drop its rights, 126 when `body`
// threw. The child never returns into the test framework.
int RunAsNobody(const std::function<int()>& body);
// The same as another unprivileged user (`uid`, with the group of that
// number), for tests that need a second one besides kNobody.
int RunAsUser(uid_t uid, const std::function<int()>& body);

// A tmpfs of `bytes` bytes (and at most `inodes` files and folders, its own
// root counted, when not 0) mounted on a fresh folder; unmounted when the
// object goes. Needs root.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes, std::size_t inodes = 0);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::string& Path() const { return dir_.Path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Names() const { return dir_.Names(); }
  // Writes a file named `name` until the file system is full, then gives
  // `room` bytes back.
  void FillUp(const std::string& name, off_t room = 0);

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// XDG_STATE_HOME points at a fresh folder while this lives, so that copies
// kept for recovery go there. Every user may write it: a child dropped to
// kNobody makes its own state folder in it.
class StateHome {
 public:
  StateHome();
  ~StateHome();
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;

  const std::string& Path() const { return dir_.Path(); }
  // The state folder of okikae in it.
  std::string Folder() const { return dir_ / "okikae"; }
  // The names in that folder; none while it does not exist.
  std::vector<std::string> Copies() const;

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace okikae::testing
