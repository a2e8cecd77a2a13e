/*
 * Checks how a list's bytes are split into paths, which lists are refused, and how a file is read
 * whole. Two tables drive the splitting tests: one gives the expected paths, the other the reason
 * an EFReadError must carry. The remaining tests take paths one at a time from a view, or read
 * from a temporary folder.
 */
#include "cli/input_files.h"

#include <limits.h>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;

struct SplitCase {
  std::string name;
  std::string bytes;
  // True splits at NUL, where a line break is an ordinary byte: "a\nb\0c\0" gives "a\nb" and "c".
  bool null_separated;
  std::vector<std::string> paths;
};


class SplitPathListTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathListTest, GivesThePathsByteForByte) {
  EXPECT_EQ(SplitPathList(GetParam().bytes, GetParam().null_separated, "list"), GetParam().paths);
}

// Rows holding a NUL state their length, as a std::string made from the bare literal would stop at
// the first one.
INSTANTIATE_TEST_SUITE_P(
    Lists, SplitPathListTest,
    ::testing::Values(
        SplitCase{"Empty", "", false, {}},
        SplitCase{"Lines", "a\nb c\n", false, {"a", "b c"}},
        SplitCase{"NoFinalLineBreak", "a\nb", false, {"a", "b"}},
        SplitCase{"EmptyLinesLeftOut", "\na\n\n\nb\n\n", false, {"a", "b"}},
        SplitCase{"CarriageReturnBelongsToThePath", "a\r\n", false, {"a\r"}},
        SplitCase{"NulSeparated", std::string("a\nb\0c\0", 6), true, {"a\nb", "c"}},
        SplitCase{"NulListFinalSeparator", std::string("x\0", 2), true, {"x"}},
        SplitCase{"HighBytes", "\x83\x5c\xff\n", false, {"\x83\x5c\xff"}}),
    test_support::RowName());

// Entries no list may hold: the failure names the list and says why.
struct RefusedListCase {
  std::string name;
  std::string bytes;
  bool null_separated;
  Why why;
};

class RefusedPathList : public ::testing::TestWithParam<RefusedListCase> {};

TEST_P(RefusedPathList, IsAReadFailureNamingTheList) {
  const RefusedListCase& c = GetParam();
  try {
    SplitPathList(c.bytes, c.null_separated, "the-list");
    FAIL() << "split a list holding a refused entry";
  } catch (const EFReadError& failure) {
    EXPECT_EQ(failure.Path(), "the-list");
    EXPECT_EQ(static_cast<const Exception&>(failure).Reason(), c.why);
  }
}

// An empty line is skipped, but an empty NUL entry is refused: "a\0\0b\0" holds one between "a"
// and "b". PATH_MAX counts the ending NUL, so an entry of PATH_MAX bytes is one too long.
INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedPathList,
    ::testing::Values(
        RefusedListCase{"NulSeparatedReadAsLines", std::string("a\0b\0", 4), false,
                        Why::ListLineHoldsNul},
        RefusedListCase{"NulInALaterLine", std::string("a\nb\0c\n", 6), false,
                        Why::ListLineHoldsNul},
        RefusedListCase{"EmptyNulEntryFirst", std::string("\0x", 2), true, Why::ListEntryEmpty},
        RefusedListCase{"EmptyNulEntryBetween", std::string("a\0\0b\0", 5), true,
                        Why::ListEntryEmpty},
        RefusedListCase{"LineLongerThanAnyPath", "a\n" + std::string(PATH_MAX, 'x') + "\nb\n",
                        false, Why::ListEntryTooLong},
        RefusedListCase{"LastNulEntryLongerThanAnyPath",
                        std::string("a\0", 2) + std::string(PATH_MAX, 'x'), true,
                        Why::ListEntryTooLong}),
    test_support::RowName());

// The start of a line holding a NUL is refused before the line's end comes:
// a list that never ends a line is not held whole first.
TEST(TakeListedPathTest, RefusesAnUnfinishedLineHoldingANul) {
  std::string_view bytes("ab\ncd\0ef", 8);
  // This call moves the view past "ab" and its line break, so the next starts at "cd\0ef", which
  // has a NUL but no line break.
  EXPECT_EQ(TakeListedPath(bytes, '\n', false, "l"), "ab");
  EXPECT_THROW(TakeListedPath(bytes, '\n', false, "l"), EFReadError);
}

TEST(ReadWholeFileTest, ReadsEveryByte) {
  const test_support::TempDir folder;
  std::string bytes(200000, 'x');
  // A read that stopped at a NUL would give only 7 bytes.
  bytes[7] = '\0';
  bytes[199999] = '\xff';
  EXPECT_EQ(ReadWholeFile(folder.Write("f", bytes)), bytes);
}

TEST(ReadWholeFileTest, MissingFileIsAnOpenFailureNamingIt) {
  const test_support::TempDir folder;
  const std::string path = folder / "missing";
  try {
    ReadWholeFile(path);
    FAIL() << "read a missing file";
  } catch (const EFOpenError& failure) {
    EXPECT_EQ(messages::FixedMessageOf(failure), messages::FixedMessageOf(EFOpenError(path)));
  }
}

// Linux lets a folder be opened for reading and fails only the read itself (EISDIR), yet the
// caller must still see an open failure.
TEST(ReadWholeFileTest, FolderIsAnOpenFailure) {
  const test_support::TempDir folder;
  EXPECT_THROW(ReadWholeFile(folder.Path()), EFOpenError);
}

}  // namespace
}  // namespace okikae::cli
