#pragma once
// Failures a test makes real also where the tests run as root: as another
// user, for whom permissions apply.
#include <sys/types.h>

#include <functional>
#include <string>

namespace okikae::test_support {

// Whether the tests run as root: the only way here to mount a file system or
// to become another user.
bool RunningAsRoot();

// Skips a test that needs root to make its failure real (mount, change user).
#define OKIKAE_REQUIRE_ROOT()                                           \
  do {                                                                  \
    if (!::okikae::test_support::RunningAsRoot()) {                     \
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

// Runs `body` in a forked child, still root, that has given up the
// capability `capability` (CAP_* of <linux/capability.h>). Returns as
// RunAsNobody does.
int RunWithoutCapability(int capability, const std::function<int()>& body);

// Whether the user `uid` may open `path` with `flags`.
bool CanOpenAs(uid_t uid, const std::string& path, int flags);

// Runs `action` as kNobody, which must fail with `Failure` about `path`.
// Returns 0 when it does, 1 when nothing failed, 2 when the failure is about
// something else; otherwise as RunAsNobody.
template <class Failure>
int RunAsNobodyFailingWith(const std::string& path, const std::function<void()>& action) {
  return RunAsNobody([&] {
    try {
      action();
    } catch (const Failure& e) {
      return e.Path() == path ? 0 : 2;
    }
    return 1;
  });
}

}  // namespace okikae::test_support
