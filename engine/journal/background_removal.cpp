#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "journal/run_lifecycle.h"
#include "journal/runs_folder.h"

namespace okikae::journal {

void RemovePrunedInBackground() {
  const pid_t child = ::fork();
  if (child < 0) {
    (void)RemovePruned(OpenRunsFolder().Get());
    return;
  }
  if (child > 0) {
    (void)::waitpid(child, nullptr, 0);
    return;
  }
  // The child leaves at once; its child, adopted by init, does the work,
  // holding none of the caller's pipes or terminal open.
  if (::fork() != 0) ::_exit(0);
  // It holds nothing of the run's: no lock, no file, no pipe.
  (void)::close_range(0, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != null) (void)::dup2(null, fd);
  }
  (void)::setsid();
  (void)::setpriority(PRIO_PROCESS, 0, 19);
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioIdle = 3 << 13;
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioIdle);
  try {
    (void)RemovePruned(OpenRunsFolder().Get());
  } catch (...) {
  }
  ::_exit(0);
}

void RemovePrunedNow() {
  const UniqueFd runs = OpenRunsFolderIfAny();
  if (runs.Valid()) (void)RemovePruned(runs.Get());
}

}  // namespace okikae::journal
