#include "files/random_pool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace okikae {
namespace {

using Draw = std::array<unsigned char, 12>;  // a hidden name's bytes

Draw DrawOne() {
  Draw bytes{};
  DrawRandomBytes(bytes.data(), bytes.size());
  return bytes;
}

// Many names' bytes drawn in a row, well past what one refill of the pool
// holds, never repeat, and a draw of one thread is not another's.
TEST(DrawRandomBytes, NeverHandsOutTheSameBytesTwice) {
  std::set<Draw> seen;
  constexpr int kDraws = 2000;
  for (int i = 0; i < kDraws; ++i) seen.insert(DrawOne());
  Draw other_thread{};
  std::thread([&] { other_thread = DrawOne(); }).join();
  seen.insert(other_thread);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDraws) + 1);
}

// A forked child draws what its parent never will, though it starts with a
// copy of its parent's memory.
TEST(DrawRandomBytes, ForkedChildDrawsOtherBytesThanItsParent) {
  (void)DrawOne();  // the pool is full of bytes the parent has yet to hand out
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Draw drawn = DrawOne();
    const bool sent =
        ::write(pipe_ends[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  Draw in_child{};
  const ssize_t got = ::read(pipe_ends[0], in_child.data(), in_child.size());
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(in_child.size()));
  EXPECT_NE(in_child, DrawOne());
}

}  // namespace
}  // namespace okikae
