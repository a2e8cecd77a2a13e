/*
 * Checks how a list of paths is split and how a whole file is read into memory. The split works on
 * bytes: line feeds or NULs part the entries, empty ones are dropped, and the rest stay unchanged.
 * The read must return binary content in full and throw EFOpenError for a missing file or a
 * folder.
 */
#include "cli/input_files.h"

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
  bool null_separated;
  std::vector<std::string> paths;
};


class SplitPathListTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathListTest, GivesThePathsByteForByte) {
  EXPECT_EQ(SplitPathList(GetParam().bytes, GetParam().null_separated), GetParam().paths);
}

// Lists holding NULs are built with explicit lengths, since a string made from the bare literal
// would end at its first NUL. The 6-byte list gives two paths, the first with its line feed
// inside.
INSTANTIATE_TEST_SUITE_P(
    Lists, SplitPathListTest,
    ::testing::Values(
        SplitCase{"Empty", "", false, {}},
        SplitCase{"Lines", "a\nb c\n", false, {"a", "b c"}},
        SplitCase{"NoFinalLineBreak", "a\nb", false, {"a", "b"}},
        SplitCase{"EmptyLinesLeftOut", "\na\n\n\nb\n\n", false, {"a", "b"}},
        SplitCase{"CarriageReturnBelongsToThePath", "a\r\n", false, {"a\r"}},
        SplitCase{"NulSeparated", std::string("a\nb\0c\0", 6), true, {"a\nb", "c"}},
        SplitCase{"NulListEmptyEntries", std::string("\0\0x", 3), true, {"x"}},
        SplitCase{"HighBytes", "\x83\x5c\xff\n", false, {"\x83\x5c\xff"}}),
    test_support::RowName());

TEST(ReadWholeFileTest, ReadsEveryByte) {
  const test_support::TempDir folder;
  std::string bytes(200000, 'x');
  // A NUL near the start and a high byte at the very end expose a reader that stops early.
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

TEST(ReadWholeFileTest, FolderIsAnOpenFailure) {
  const test_support::TempDir folder;
  EXPECT_THROW(ReadWholeFile(folder.Path()), EFOpenError);
}

}  // namespace
}  // namespace okikae::cli
