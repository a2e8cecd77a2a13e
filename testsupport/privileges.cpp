/*
 * Runs a test's code in a forked child that first gives up its user or one capability, and hands
 * the outcome back as an exit code. The public functions differ in what they drop and share
 * RunInChild for the rest. The parent keeps its own rights throughout.
 */
#include "testsupport/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

bool RunningAsRoot() { return ::geteuid() == 0; }

int RunAsNobody(const std::function<int()>& body) { return RunAsUser(kNobody, body); }

namespace {

// Runs `body` in a forked child once `drop` has given up what it must;
// 125 when it could not.
int RunInChild(const std::function<bool()>& drop, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    if (!drop()) ::_exit(125);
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
  // A signal is reported the way shells do: SIGSEGV, 11, gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool DropCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Version 3 spreads the capabilities over 32-bit words: number 33 is bit 1 of word 1. Clearing
  // the permitted bit too keeps the body from raising it again.
  const auto bit = 1u << (capability % 32);
  data[capability / 32].effective &= ~bit;
  data[capability / 32].permitted &= ~bit;
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

int RunAsUser(uid_t uid, const std::function<int()>& body) {
  // The groups go first, because after setuid the child no longer has the right to change them.
  return RunInChild(
      [uid] { return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0; },
      body);
}

int RunWithoutCapability(int capability, const std::function<int()>& body) {
  return RunInChild([capability] { return DropCapability(capability); }, body);
}

bool CanOpenAs(uid_t uid, const std::string& path, int flags) {
  return RunAsUser(uid, [&] { return Open(path, flags).Valid() ? 0 : 1; }) == 0;
}

}  // namespace okikae::test_support
