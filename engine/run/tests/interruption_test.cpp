#include "run/interruption.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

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

class Held : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Held, SignalTakesItsCourse) { EXPECT_EQ(EndOfChild(GetParam().body), GetParam().end); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Held,
    ::testing::Values(SignalCase{"StopsAtASafePointAndEndsByIt", SignalAtASafePoint, SIGTERM},
                      SignalCase{"AfterTheLastSafePointIsNotLost", SignalAfterTheLastSafePoint, SIGHUP},
                      SignalCase{"IgnoredStaysIgnored", IgnoredSignal, 100},
                      SignalCase{"UsualActionIsBackAfterwards", NoSignalThenOneLater, SIGINT}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
