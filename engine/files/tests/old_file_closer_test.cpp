#include "files/old_file_closer.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace okikae {
namespace {

// A pipe whose write end is handed to the closer: its read end sees the end
// of the pipe once the write end is really closed.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;

  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }
  // Read returns 0 at the end; -1 with EAGAIN while a writer is left.
  bool WriterClosed() const {
    char byte;
    return ::read(read_end.Get(), &byte, 1) == 0;
  }
};

std::vector<Pipe> Pipes(std::size_t count) { return std::vector<Pipe>(count); }

std::size_t StillOpen(const std::vector<Pipe>& pipes) {
  std::size_t open = 0;
  for (const Pipe& p : pipes) open += p.WriterClosed() ? 0 : 1;
  return open;
}

// Files handed over: a few, and more than may be held at once (the caller
// then waits for closes rather than piling them up), to closers that may
// hold none (each file is closed where it is handed over), one, or many.
struct Handing {
  std::size_t files;
  std::size_t most_held;
};

class HandedOver : public ::testing::TestWithParam<Handing> {};

TEST_P(HandedOver, AreAllClosedWhenDrained) {
  std::vector<Pipe> pipes = Pipes(GetParam().files);
  OldFileCloser closer(GetParam().most_held);
  for (Pipe& p : pipes) closer.Close(std::move(p.write_end));
  closer.Drain();
  EXPECT_EQ(StillOpen(pipes), 0u);
  // Drained once, it takes more.
  std::vector<Pipe> more = Pipes(3);
  for (Pipe& p : more) closer.Close(std::move(p.write_end));
  closer.Drain();
  EXPECT_EQ(StillOpen(more), 0u);
}

TEST_P(HandedOver, AreAllClosedWhenTheCloserGoes) {
  std::vector<Pipe> pipes = Pipes(GetParam().files);
  {
    OldFileCloser closer(GetParam().most_held);
    for (Pipe& p : pipes) closer.Close(std::move(p.write_end));
  }
  EXPECT_EQ(StillOpen(pipes), 0u);
}

// The closer's descriptors count against the process's open-file limit.
TEST_P(HandedOver, NeverHoldMoreThanItsShare) {
  std::vector<Pipe> pipes = Pipes(GetParam().files);
  OldFileCloser closer(GetParam().most_held);
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    closer.Close(std::move(pipes[i].write_end));
    std::size_t held = 0;
    for (std::size_t j = 0; j <= i; ++j) held += pipes[j].WriterClosed() ? 0 : 1;
    ASSERT_LE(held, GetParam().most_held) << "after file " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, HandedOver,
                         ::testing::Values(Handing{1, 0}, Handing{7, 0}, Handing{1, 1},
                                           Handing{7, 1}, Handing{1, 64}, Handing{7, 64},
                                           Handing{257, 64}, Handing{257, 3}));

// The signal mask of each of this process's threads named `name`, as the
// kernel reports it (hexadecimal, in /proc).
std::vector<unsigned long long> BlockedSignalsOfThreads(const std::string& name) {
  std::vector<unsigned long long> masks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigBlk:")) masks.push_back(std::stoull(line.substr(7), nullptr, 16));
    }
  }
  return masks;
}

// An interruption is the run's to notice on its own thread: no signal may
// land on a closing thread, where nothing would look at it.
TEST(OldFileCloser, ItsThreadsTakeNoSignal) {
  OldFileCloser closer(OldFileCloser::kThreads);
  Pipe p;
  closer.Close(std::move(p.write_end));
  closer.Drain();
  const std::vector<unsigned long long> masks = BlockedSignalsOfThreads("okikae-close");
  ASSERT_EQ(masks.size(), OldFileCloser::kThreads);
  for (const unsigned long long mask : masks) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      EXPECT_NE(mask & (1ull << (signal - 1)), 0u) << "signal " << signal;
    }
  }
  // The caller's own mask is as it was.
  sigset_t now;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
  EXPECT_EQ(::sigismember(&now, SIGINT), 0);
}

}  // namespace
}  // namespace okikae
