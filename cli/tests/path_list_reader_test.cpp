// The list read as the run goes: the same paths as the list split whole,
// whatever the size of the buffer it is read through.
#include "cli/path_list_reader.h"

#include <limits.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/input_files.h"
#include "failures/failures.h"
#include "files/unique_fd.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::TempDir;

struct ListCase {
  const char* name;
  std::string bytes;
  bool null_separated;
  std::vector<std::string> paths;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> ReadAll(PathListReader& reader) {
  std::vector<std::string> paths;
  while (std::optional<std::string> path = reader.Next()) paths.push_back(*path);
  return paths;
}

// Each list read through buffers of 1, 2 and 5 bytes puts a separator and
// a path's bytes on every side of a buffer's end; the usual size holds each
// list at once.
class ReadAsItGoes
    : public ::testing::TestWithParam<std::tuple<ListCase, std::size_t>> {};

TEST_P(ReadAsItGoes, GivesWhatSplittingTheWholeListGives) {
  const auto& [c, buffer_size] = GetParam();
  const TempDir dir;
  PathListReader reader(dir.Write("list", c.bytes), c.null_separated, buffer_size);
  const std::vector<std::string> paths = ReadAll(reader);
  EXPECT_EQ(paths, c.paths);
  EXPECT_EQ(paths, SplitPathList(c.bytes, c.null_separated, "list"));
  EXPECT_EQ(reader.Next(), std::nullopt);  // and stays at the end
}

const std::string kLongPath(300, 'p');

INSTANTIATE_TEST_SUITE_P(
    Lists, ReadAsItGoes,
    ::testing::Combine(
        ::testing::Values(
            ListCase{"Empty", "", false, {}},
            ListCase{"Lines", "ab\ncde f\ng\n", false, {"ab", "cde f", "g"}},
            ListCase{"NoFinalSeparator", "ab\ncd", false, {"ab", "cd"}},
            ListCase{"EmptyEntriesLeftOut", "\n\nab\n\n\ncd\n\n", false, {"ab", "cd"}},
            ListCase{"CarriageReturnKept", "ab\r\ncd\r\n", false, {"ab\r", "cd\r"}},
            ListCase{"NulSeparated", std::string("a\nb\0cd\0e", 8), true, {"a\nb", "cd", "e"}},
            ListCase{"PathLongerThanTheBuffer", "x\n" + kLongPath + "\ny", false,
                     {"x", kLongPath, "y"}}),
        ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{5},
                          PathListReader::kBufferSize)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "Buffer" +
             std::to_string(std::get<1>(info.param));
    });

// "-" reads standard input, here a file put in its place for the test.
TEST(PathListReaderTest, DashReadsStandardInput) {
  const TempDir dir;
  const int list = ::open(dir.Write("list", std::string("a\0b c\0", 6)).c_str(), O_RDONLY);
  ASSERT_GE(list, 0);
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(list, STDIN_FILENO), STDIN_FILENO);
  ::close(list);
  std::vector<std::string> paths;
  {
    PathListReader reader("-", true, 3);
    paths = ReadAll(reader);
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "b c"}));
}

// A refused entry ends the list at its turn: the paths before it are
// given first, whatever the buffer's size.
struct RefusalCase {
  const char* name;
  std::string bytes;
  bool null_separated;
  std::vector<std::string> before;  // the paths given before the refusal
  Why why;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedAtItsTurn : public ::testing::TestWithParam<std::tuple<RefusalCase, std::size_t>> {};

TEST_P(RefusedAtItsTurn, AfterThePathsBeforeIt) {
  const auto& [c, buffer_size] = GetParam();
  const TempDir dir;
  const std::string list = dir.Write("list", c.bytes);
  PathListReader reader(list, c.null_separated, buffer_size);
  for (const std::string& path : c.before) EXPECT_EQ(reader.Next(), path);
  try {
    reader.Next();
    FAIL() << "read past a refused entry";
  } catch (const EFReadError& failure) {
    EXPECT_EQ(failure.Path(), list);
    EXPECT_EQ(static_cast<const Exception&>(failure).Reason(), c.why);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedAtItsTurn,
    ::testing::Combine(
        ::testing::Values(
            RefusalCase{"NulSeparatedReadAsLines", std::string("a.txt\0b.txt\0", 12), false, {},
                        Why::ListLineHoldsNul},
            RefusalCase{"NulInTheSecondLine", std::string("ab\ncd\0e\nf\n", 11), false, {"ab"},
                        Why::ListLineHoldsNul},
            RefusalCase{"EmptyNulEntry", std::string("ab\0\0cd\0", 7), true, {"ab"},
                        Why::ListEntryEmpty},
            RefusalCase{"LineLongerThanAnyPath", "ab\n" + std::string(PATH_MAX, 'x') + "\n",
                        false, {"ab"}, Why::ListEntryTooLong},
            RefusalCase{"UnendedNulEntryLongerThanAnyPath",
                        std::string("ab\0", 3) + std::string(PATH_MAX, 'x'), true, {"ab"},
                        Why::ListEntryTooLong}),
        ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{5},
                          PathListReader::kBufferSize)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "Buffer" +
             std::to_string(std::get<1>(info.param));
    });

// A list without end and without a path is refused at its first read,
// not read on for ever (NUL-separated) nor held whole (one a line).
TEST(PathListReaderTest, EndlessNulsAreRefusedAtOnce) {
  for (const auto& [null_separated, why] :
       {std::pair{true, Why::ListEntryEmpty}, std::pair{false, Why::ListLineHoldsNul}}) {
    PathListReader reader("/dev/zero", null_separated);
    try {
      reader.Next();
      ADD_FAILURE() << "took a path from /dev/zero";
    } catch (const EFReadError& failure) {
      EXPECT_EQ(static_cast<const Exception&>(failure).Reason(), why);
    }
  }
}

// What is read ahead never waits: a path is ready once its separator, or
// the list's end, has come.
TEST(PathListReaderTest, NextIsReadyOnlyForAWholePathOrTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  ::close(ends[0]);
  UniqueFd writer(ends[1]);
  const auto put = [&writer](std::string_view bytes) {
    return ::write(writer.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  };
  {
    PathListReader reader("-", false);
    EXPECT_FALSE(reader.NextIsReady());
    ASSERT_TRUE(put("a\nb"));
    EXPECT_TRUE(reader.NextIsReady());
    EXPECT_EQ(reader.Next(), "a");
    EXPECT_FALSE(reader.NextIsReady());
    ASSERT_TRUE(put("\n"));
    EXPECT_TRUE(reader.NextIsReady());
    EXPECT_EQ(reader.Next(), "b");
    EXPECT_FALSE(reader.NextIsReady());
    writer.Close();
    EXPECT_TRUE(reader.NextIsReady());
    EXPECT_EQ(reader.Next(), std::nullopt);
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

TEST(PathListReaderTest, MissingListOrFolderIsAnOpenFailure) {
  const TempDir dir;
  EXPECT_THROW(PathListReader(dir / "missing", false), EFOpenError);
  EXPECT_THROW(PathListReader(dir.Path(), false), EFOpenError);
}

}  // namespace
}  // namespace okikae::cli
