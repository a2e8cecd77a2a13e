#include "files/writer_watch.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

namespace okikae {

namespace {

// A real-time signal of its own tells of a broken read lease, with the
// descriptor in si_fd; the write leases of the saves in place keep SIGURG,
// whose break they wait out.
int BreakSignal() { return SIGRTMIN; }

// Gives a broken lease back at once, so that the writer's open goes on.
// Only a lease that is to go (F_GETLEASE answers F_UNLCK while its break is
// pending) is given back: a descriptor that a later open took the number
// of keeps its own.
void GiveBackBrokenLease(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  if (::fcntl(info->si_fd, F_GETLEASE) == F_UNLCK) (void)::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// A break the kernel cannot queue as BreakSignal() (the runner's queue of
// signals is full) comes as SIGIO, whose default would end the run. It names
// no descriptor: the lease stays until the run gives it up, and WriterCame
// tells of the writer all the same.
void HearUnqueuedBreak(int /*signal*/) {}

// SIGIO is taken only where nothing else took it.
bool UnqueuedBreaksHeard() {
  struct sigaction now {};
  if (::sigaction(SIGIO, nullptr, &now) != 0) return false;
  if (now.sa_handler != SIG_DFL) return true;
  struct sigaction hear {};
  hear.sa_handler = HearUnqueuedBreak;
  hear.sa_flags = SA_RESTART;
  sigemptyset(&hear.sa_mask);
  return ::sigaction(SIGIO, &hear, nullptr) == 0;
}

bool BreakHandled() {
  static const bool handled = [] {
    struct sigaction give_back {};
    give_back.sa_sigaction = GiveBackBrokenLease;
    give_back.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&give_back.sa_mask);
    return UnqueuedBreaksHeard() && ::sigaction(BreakSignal(), &give_back, nullptr) == 0;
  }();
  return handled;
}

}  // namespace

WriterWatch WatchForWriters(int fd) {
  // The signal is set for every descriptor leased: a break told by SIGIO,
  // the default, would end the run.
  if (!BreakHandled() || ::fcntl(fd, F_SETSIG, BreakSignal()) != 0) return WriterWatch::Unwatched;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return WriterWatch::Leased;
  // EAGAIN: open for writing (or mapped writable) somewhere. EACCES or
  // EPERM: another user's file, for a runner without CAP_LEASE; EINVAL: no
  // leases here (some network and FUSE file systems, leases switched off).
  return errno == EAGAIN ? WriterWatch::WriterBeforeTheLoad : WriterWatch::Unwatched;
}

bool WriterCame(int fd, WriterWatch watch) {
  return watch == WriterWatch::Leased && ::fcntl(fd, F_GETLEASE) != F_RDLCK;
}

void StopWatching(int fd, WriterWatch& watch) {
  if (watch == WriterWatch::Leased) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  watch = WriterWatch::Unwatched;
}

}  // namespace okikae
