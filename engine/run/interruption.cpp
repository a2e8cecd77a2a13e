#include "run/interruption.h"

#include <unistd.h>

namespace okikae {

namespace {

// The one thing a signal handler may safely do: note the signal. Shared with
// the handler, so it cannot be anything but process-wide.
volatile std::sig_atomic_t g_came = 0;

extern "C" void NoteSignal(int signal_number) { g_came = signal_number; }

}  // namespace

HeldSignals::HeldSignals() {
  g_came = 0;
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

}  // namespace okikae
