#pragma once
// SIGINT, SIGTERM and SIGHUP are held back while a run changes files: the
// run stops at its next safe point, between two steps that each leave every
// file old or new and whole, lets go of what it made, and the signal then
// takes its usual course (the process ends as killed by it, which a shell
// reports as 130, 143 and 129). A signal the process ignores stays ignored.
#include <csignal>
#include <exception>

namespace okikae {

// Thrown at a safe point after one of the held signals came.
class RunInterrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

class HeldSignals {
 public:
  HeldSignals();
  // The signals' own actions again; a signal that came meanwhile is
  // delivered now.
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // Puts the signals' own actions back and raises the signal that came
  // again; never returns.
  [[noreturn]] void Deliver();

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[3];
  bool held_[3] = {};
};

// A safe point: throws RunInterrupted when a held signal has come.
void StopIfInterrupted();

// A safe point that waits: returns once `fd` has bytes to read, is at its
// end or fails, and throws RunInterrupted as soon as a held signal comes
// (one that came before the wait began included), on whichever thread it
// lands. For a read that may wait without end, such as a list on a pipe.
void WaitToRead(int fd);

}  // namespace okikae
