#include "run/interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace okikae {

namespace {

// The one thing a signal handler may safely do: note the signal. Shared with
// the handler, so it cannot be anything but process-wide.
volatile std::sig_atomic_t g_came = 0;

// A pipe the handler writes a byte into, so that a wait for input wakes
// whichever thread the signal lands on, and a signal that came just before
// the wait began is still heard: the byte waits in the pipe. Made by the
// first run and kept for the process's life, since closing it could not be
// ordered after a handler still under way on another thread.
volatile std::sig_atomic_t g_wake_read = -1;
volatile std::sig_atomic_t g_wake_write = -1;

extern "C" void NoteSignal(int signal_number) {
  g_came = signal_number;
  if (g_wake_write < 0) return;
  const int saved = errno;
  // A full pipe holds a byte already.
  (void)!::write(g_wake_write, "", 1);
  errno = saved;
}

// Bytes left by a signal of an earlier run.
void EmptyWakePipe() {
  char bytes[64];
  if (g_wake_read < 0) return;
  while (::read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

void MakeWakePipe() {
  if (g_wake_read >= 0) return;
  int ends[2];
  // Without one, a wait looks for a signal now and then instead.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wake_read = ends[0];
  g_wake_write = ends[1];
}

// How often a wait looks for a signal when no pipe could be made.
constexpr int kLookEveryMilliseconds = 100;

}  // namespace

HeldSignals::HeldSignals() {
  g_came = 0;
  MakeWakePipe();
  EmptyWakePipe();
  struct sigaction note {};
  note.sa_handler = NoteSignal;
  sigemptyset(&note.sa_mask);
  // Calls under way go on: the run stops at its next safe point.
  note.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0) continue;
    // A signal the process ignores, or handles itself, is left to it.
    if (previous_[i].sa_handler != SIG_DFL || (previous_[i].sa_flags & SA_SIGINFO)) continue;
    held_[i] = ::sigaction(kSignals[i], &note, nullptr) == 0;
  }
}

HeldSignals::~HeldSignals() {
  // The signals' own actions first, then the look: a signal that comes in
  // between takes its usual course, and one that came before, after the last
  // safe point, is delivered now. Looking first would lose one that came
  // between the look and the putting back.
  for (int i = 0; i < 3; ++i) {
    if (held_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    held_[i] = false;
  }
  if (g_came != 0) Deliver();
}

void HeldSignals::Deliver() {
  const int signal_number = g_came;
  for (int i = 0; i < 3; ++i) {
    if (held_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    held_[i] = false;
  }
  ::raise(signal_number);
  // Blocked by the caller: end as the signal would have ended us.
  ::_exit(128 + signal_number);
}

void StopIfInterrupted() {
  if (g_came != 0) throw RunInterrupted();
}

void WaitToRead(int fd) {
  const bool woken = g_wake_read >= 0;
  pollfd watched[2] = {{fd, POLLIN, 0}, {woken ? static_cast<int>(g_wake_read) : -1, POLLIN, 0}};
  for (;;) {
    StopIfInterrupted();
    const int ready = ::poll(watched, woken ? 2 : 1, woken ? -1 : kLookEveryMilliseconds);
    // A wait that cannot be made leaves the read to say what is wrong.
    if (ready < 0 && errno != EINTR) return;
    StopIfInterrupted();
    if (ready > 0 && watched[0].revents != 0) return;
    if (ready > 0 && watched[1].revents != 0) EmptyWakePipe();
  }
}

}  // namespace okikae
