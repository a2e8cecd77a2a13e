// Reading a file's old content in pieces: every byte once and in order,
// whatever the reads return, and a content that is not what the load saw
// (cut short, grown, a NUL byte, a failing read) refused by name.
#include "files/old_bytes.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::PrintTo;

// Bytes held in memory, read at most `most` at a time; from `fail_at` on a
// read fails with EIO.
class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(std::string bytes, std::size_t most, std::size_t fail_at)
      : bytes_(std::move(bytes)), most_(most), fail_at_(fail_at) {}
  long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) override {
    if (offset >= fail_at_) {
      errno = EIO;
      return -1;
    }
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min({size, most_, bytes_.size() - static_cast<std::size_t>(offset)});
    bytes_.copy(buffer, n, offset);
    return static_cast<long>(n);
  }

 private:
  std::string bytes_;
  std::size_t most_;
  std::size_t fail_at_;
};

enum class Expect { Pieces, Changed, HoldsNul, ReadFails };

struct PieceCase {
  const char* name;
  std::string bytes;        // what the source holds now
  std::uint64_t size;       // what the load saw
  std::size_t buffer;       // the piece buffer's size
  std::size_t most = 1000;  // the most one read returns
  std::size_t fail_at = std::string::npos;
  Expect expect = Expect::Pieces;
  std::vector<std::string> pieces = {};
};

class ForEachPieceTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ForEachPieceTest, ReadsTheLoadedSizeAndNoMore) {
  const PieceCase& c = GetParam();
  MemoryBytes source(c.bytes, c.most, c.fail_at);
  const std::string path = "dir/a.txt";
  const PieceBuffer buffer(c.buffer);
  std::vector<std::string> pieces;
  const auto read = [&] {
    ForEachPiece(OldBytes{source, c.size, path}, buffer,
                 [&](TextView piece) { pieces.emplace_back(piece); });
  };
  switch (c.expect) {
    case Expect::Pieces:
      read();
      EXPECT_EQ(pieces, c.pieces);
      return;
    case Expect::Changed:
      try {
        read();
        FAIL() << "no failure";
      } catch (const EFChangedError& e) {
        EXPECT_EQ(e.Path(), path);
      }
      return;
    case Expect::HoldsNul:
    case Expect::ReadFails:
      try {
        read();
        FAIL() << "no failure";
      } catch (const EFReadError& e) {
        EXPECT_EQ(e.Path(), path);
        EXPECT_EQ(e.Why(), c.expect == Expect::HoldsNul ? EFReadError::Reason::HoldsNul
                                                        : EFReadError::Reason::ShortRead);
        if (c.expect == Expect::ReadFails) {
          EXPECT_EQ(e.ErrorNumber(), EIO);
        }
      }
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ForEachPieceTest,
    ::testing::Values(
        PieceCase{"Empty", "", 0, 4, 1000, std::string::npos, Expect::Pieces, {}},
        PieceCase{"OnePiece", "abc", 3, 4, 1000, std::string::npos, Expect::Pieces, {"abc"}},
        PieceCase{"FullPieces", "abcdefgh", 8, 4, 1000, std::string::npos, Expect::Pieces,
                  {"abcd", "efgh"}},
        PieceCase{"ShortTail", "abcdefghij", 10, 4, 1000, std::string::npos, Expect::Pieces,
                  {"abcd", "efgh", "ij"}},
        // A read may return less than asked; pieces are still whole.
        PieceCase{"ByteAtATimeReads", "abcdefghij", 10, 4, 1, std::string::npos, Expect::Pieces,
                  {"abcd", "efgh", "ij"}},
        PieceCase{"CutShort", "abcdef", 8, 4, 1000, std::string::npos, Expect::Changed},
        PieceCase{"CutToNothing", "", 8, 4, 1000, std::string::npos, Expect::Changed},
        PieceCase{"Grown", "abcdefghi", 8, 4, 1000, std::string::npos, Expect::Changed},
        PieceCase{"GrownByAPieceBoundary", "abcd", 0, 4, 1000, std::string::npos, Expect::Changed},
        PieceCase{"NulInALaterPiece", std::string("abcde\0gh", 8), 8, 4, 1000, std::string::npos,
                  Expect::HoldsNul},
        PieceCase{"ReadFailsMidway", "abcdefgh", 8, 4, 1000, 4, Expect::ReadFails},
        PieceCase{"ReadFailsLookingPastTheEnd", "abcdefgh", 8, 4, 1000, 8, Expect::ReadFails}),
    test_support::RowName());

// A real file, whose short read is its end: the same answers, with the end
// found by the last piece's own read, one byte more asked for.
struct FileCase {
  const char* name;
  std::string bytes;     // what the file holds now
  std::uint64_t size;    // what the load saw
  std::size_t buffer;
  bool changed;
};

class FileBytesTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileBytesTest, TellsAFileThatGrewOrShrankFromOneThatDidNot) {
  const FileCase& c = GetParam();
  const test_support::TempDir dir;
  const UniqueFd fd = test_support::Open(dir.Write("a.txt", c.bytes), O_RDONLY);
  FileBytes source(fd.Get());
  const std::string path = "dir/a.txt";
  std::string read;
  const auto each = [&] {
    ForEachPiece(OldBytes{source, c.size, path}, PieceBuffer(c.buffer),
                 [&](TextView piece) { read.append(piece); });
  };
  if (c.changed) {
    EXPECT_THROW(each(), EFChangedError);
  } else {
    EXPECT_NO_THROW(each());
    EXPECT_EQ(read, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileBytesTest,
    ::testing::Values(FileCase{"Empty", "", 0, 4, false},
                      FileCase{"GrownFromEmpty", "a", 0, 4, true},
                      FileCase{"WithinOnePiece", "abc", 3, 4, false},
                      FileCase{"GrownByOneInTheLastPiece", "abcd", 3, 4, true},
                      FileCase{"CutShortInTheLastPiece", "ab", 3, 4, true},
                      FileCase{"FillsThePiecesExactly", "abcdefgh", 8, 4, false},
                      FileCase{"GrownPastFullPieces", "abcdefghi", 8, 4, true},
                      FileCase{"ShortTail", "abcdefghij", 10, 4, false},
                      FileCase{"GrownAfterAShortTail", "abcdefghijk", 10, 4, true}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
