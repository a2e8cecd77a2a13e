#include "files/file_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::PrintTo;
using test_support::TempDir;

// What is handed to a sink: pieces, each `count` times over.
struct Handed {
  std::string piece;
  std::size_t count = 1;  // 1: Append, else AppendCopies
};

struct SinkCase {
  const char* name;
  std::vector<Handed> handed;
};

class SinkPlacement : public ::testing::TestWithParam<SinkCase> {};

std::string Joined(const std::vector<Handed>& handed) {
  std::string all;
  for (const Handed& h : handed)
    for (std::size_t i = 0; i < h.count; ++i) all += h.piece;
  return all;
}

void HandOver(FileSink& sink, const std::vector<Handed>& handed) {
  for (const Handed& h : handed) {
    if (h.count == 1) sink.Append(h.piece);
    else sink.AppendCopies(h.piece, h.count);
  }
  sink.Flush();
}

// By position from an offset: the bytes land there, the file's own offset
// stays where it was.
TEST_P(SinkPlacement, ByPositionLeavesTheFilesOffsetAlone) {
  const TempDir folder;
  const UniqueFd file = test_support::Open(folder / "f", O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(file.Valid());
  ASSERT_EQ(::write(file.Get(), "head", 4), 4);
  FileSink sink(file.Get(), 2);
  HandOver(sink, GetParam().handed);
  const std::string expected = Joined(GetParam().handed);
  EXPECT_EQ(sink.Taken(), expected.size());
  EXPECT_EQ(::lseek(file.Get(), 0, SEEK_CUR), 4);
  const std::string written = expected.empty() ? "head" : "he" + expected;
  EXPECT_EQ(folder.Read("f"), written);
}

// At its own offset, into a pipe, which takes no write by position: the
// same bytes in the same order.
TEST_P(SinkPlacement, AtOwnOffsetWritesIntoAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  std::string received;
  std::thread reader([&] {
    char buffer[1 << 16];
    ssize_t got;
    while ((got = ::read(read_end.Get(), buffer, sizeof buffer)) > 0) received.append(buffer, got);
  });
  {
    FileSink sink = FileSink::AtOwnOffset(write_end.Get());
    HandOver(sink, GetParam().handed);
    EXPECT_EQ(sink.Taken(), Joined(GetParam().handed).size());
  }
  write_end.Close();
  reader.join();
  EXPECT_EQ(received, Joined(GetParam().handed));
}

// At its own offset into a file: after what the file's offset had passed.
TEST_P(SinkPlacement, AtOwnOffsetWritesWhereTheFileStands) {
  const TempDir folder;
  const UniqueFd file = test_support::Open(folder / "f", O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(file.Valid());
  ASSERT_EQ(::write(file.Get(), "head", 4), 4);
  FileSink sink = FileSink::AtOwnOffset(file.Get());
  HandOver(sink, GetParam().handed);
  EXPECT_EQ(folder.Read("f"), "head" + Joined(GetParam().handed));
}

const std::string kLarge((std::size_t{3} << 20) + 5, 'L');  // past the buffer and the writeback piece

INSTANTIATE_TEST_SUITE_P(
    Pieces, SinkPlacement,
    ::testing::Values(SinkCase{"Nothing", {}},
                      SinkCase{"SmallPiecesGathered", {{"ab"}, {"\r\n"}, {"cd"}}},
                      SinkCase{"LargePieceStraightThrough", {{kLarge}}},
                      SinkCase{"SmallAroundLarge", {{"x"}, {kLarge}, {"y"}, {std::string(40000, 'z')}}},
                      SinkCase{"CopiesPastTheBuffer", {{"a"}, {"\r\n", 100000}, {"b"}}},
                      // The buffer starts small and grows before it writes out.
                      SinkCase{"PiecesLargerThanTheFirstBuffer",
                               {{std::string(20000, 'p')}, {"q"}, {std::string(3000, 'r'), 50}}}),
    test_support::RowName());

// A write refused by what standard output may be: a full device, a closed
// descriptor, a pipe nobody reads (SIGPIPE ignored, as the sink's caller
// may have it).
TEST(SinkFailure, AtOwnOffsetThrowsTheSystemsReason) {
  const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.Valid());
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd write_end(ends[1]);
  ::close(ends[0]);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  constexpr int kClosed = -1;

  const std::pair<int, int> targets[] = {{full.Get(), ENOSPC}, {kClosed, EBADF}, {write_end.Get(), EPIPE}};
  for (const auto& [fd, error] : targets) {
    FileSink sink = FileSink::AtOwnOffset(fd);
    sink.Append("small");
    try {
      sink.Flush();
      ADD_FAILURE() << "no failure for " << std::strerror(error);
    } catch (const SinkWriteFailed& failed) {
      EXPECT_EQ(failed.error, error);
    }
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace okikae
