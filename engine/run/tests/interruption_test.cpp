#include "run/interruption.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/named_rows.h"

namespace okikae {
namespace {

// How a child that held the signals ended: the signal that killed it, or
// 100 + its exit status.
int EndOfChild(void (*body)()) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 100 + WEXITSTATUS(status);
}

struct SignalCase {
  const char* name;
  void (*body)();
  int end;  // what EndOfChild gives
};

// Exit statuses that tell where the child got to.
constexpr int kNotStopped = 3;
constexpr int kSignalLost = 4;

void SignalAtASafePoint() {
  HeldSignals held;
  ::raise(SIGTERM);
  try {
    StopIfInterrupted();
  } catch (const RunInterrupted&) {
    held.Deliver();
  }
  ::_exit(kNotStopped);
}

void SignalAfterTheLastSafePoint() {
  {
    HeldSignals held;
    StopIfInterrupted();
    ::raise(SIGHUP);
  }
  ::_exit(kSignalLost);
}

void IgnoredSignal() {
  ::signal(SIGINT, SIG_IGN);
  HeldSignals held;
  ::raise(SIGINT);
  StopIfInterrupted();
}

void NoSignalThenOneLater() {
  { const HeldSignals held; }
  // The usual action is back once the run is over.
  ::raise(SIGINT);
  ::_exit(kSignalLost);
}

// A pipe nobody writes to: a wait on it ends only by a signal. A wait that
// missed the signal ends by SIGALRM instead of holding the test up.
int SilentPipe() {
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(kNotStopped);
  ::alarm(60);
  return ends[0];  // the write end stays open, unused
}

// The signal came before the wait began: the wait must not miss it.
void SignalBeforeAWait() {
  HeldSignals held;
  const int silent = SilentPipe();
  ::raise(SIGTERM);
  try {
    WaitToRead(silent);
  } catch (const RunInterrupted&) {
    held.Deliver();
  }
  ::_exit(kNotStopped);
}

// The signal lands on another thread, as it may on the run's worker: the
// waiting thread is woken all the same.
void SignalOnAnotherThreadDuringAWait() {
  HeldSignals held;
  const int silent = SilentPipe();
  std::thread other([] { ::raise(SIGHUP); });
  try {
    WaitToRead(silent);
  } catch (const RunInterrupted&) {
    other.join();
    held.Deliver();
  }
  ::_exit(kNotStopped);
}

// Input ends the wait, while signals are held and before any run held them.
constexpr int kWaitEnded = 5;
void WaitForInput() {
  int ends[2];
  if (::pipe(ends) != 0 || ::write(ends[1], "x", 1) != 1) ::_exit(kNotStopped);
  WaitToRead(ends[0]);
}

void InputWhileSignalsAreHeld() {
  HeldSignals held;
  WaitForInput();
  ::_exit(kWaitEnded);
}

void InputBeforeAnyRun() {
  WaitForInput();
  ::_exit(kWaitEnded);
}

class Held : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Held, SignalTakesItsCourse) { EXPECT_EQ(EndOfChild(GetParam().body), GetParam().end); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Held,
    ::testing::Values(SignalCase{"StopsAtASafePointAndEndsByIt", SignalAtASafePoint, SIGTERM},
                      SignalCase{"AfterTheLastSafePointIsNotLost", SignalAfterTheLastSafePoint, SIGHUP},
                      SignalCase{"IgnoredStaysIgnored", IgnoredSignal, 100},
                      SignalCase{"UsualActionIsBackAfterwards", NoSignalThenOneLater, SIGINT},
                      SignalCase{"WaitHearsASignalThatCameBefore", SignalBeforeAWait, SIGTERM},
                      SignalCase{"WaitHearsASignalOnAnotherThread", SignalOnAnotherThreadDuringAWait,
                                 SIGHUP},
                      SignalCase{"WaitEndsWhenInputComes", InputWhileSignalsAreHeld, 100 + kWaitEnded},
                      SignalCase{"WaitOutsideARunEndsWhenInputComes", InputBeforeAnyRun,
                                 100 + kWaitEnded}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
