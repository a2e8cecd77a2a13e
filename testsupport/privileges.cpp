#include "testsupport/privileges.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

bool RunningAsRoot() { return ::geteuid() == 0; }

int RunAsNobody(const std::function<int()>& body) { return RunAsUser(kNobody, body); }

int RunAsUser(uid_t uid, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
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

bool CanOpenAs(uid_t uid, const std::string& path, int flags) {
  return RunAsUser(uid, [&] { return Open(path, flags).Valid() ? 0 : 1; }) == 0;
}

}  // namespace okikae::test_support
