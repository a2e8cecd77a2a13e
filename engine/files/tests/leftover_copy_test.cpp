// What a copy left by a save in place cut off in the middle says of a file:
// the very file as the cut left it (the new content up to a page boundary,
// the old after it, at a length the write gives), the same file changed
// since, another file that took its inode number, or a copy that cannot tell.
#include "files/leftover_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "files/unique_fd.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

std::string Pattern(char first, std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// The old content padded with zeros to `length`, the new one over its start.
std::string Torn(const std::string& old, const std::string& renewed, std::size_t cut,
                 std::size_t length) {
  std::string torn = old;
  torn.resize(length, '\0');
  torn.replace(0, cut, renewed.substr(0, cut));
  return torn.substr(0, length);
}

struct Scene {
  test_support::TempDir dir;
  UniqueFd file;
  struct stat seen {};
  LeftoverCopy left;

  // `now` is the file; the copy holds `old`, its record `renewed`.
  Scene(const std::string& old, const std::string& renewed, const std::string& now) {
    file = UniqueFd(::open(dir.Write("file", now).c_str(), O_RDONLY | O_CLOEXEC));
    ::fstat(file.Get(), &seen);
    left.copy = UniqueFd(::open(dir.Write("copy", old).c_str(), O_RDONLY | O_CLOEXEC));
    left.size = static_cast<off_t>(old.size());
    PageHasher hasher;
    hasher.Append(renewed);
    left.record = TornRecord{OriginOf(file.Get(), seen), static_cast<off_t>(old.size()),
                             static_cast<off_t>(renewed.size()), hasher.Pages()};
  }
};

struct Row {
  const char* name;
  std::size_t old_size;
  std::size_t new_size;
  // The file from the old and new content.
  std::string (*file)(const std::string& old, const std::string& renewed);
  LeftoverMatch expected;
};

std::size_t Longest(const std::string& a, const std::string& b) {
  return std::max(a.size(), b.size());
}

class EachCut : public ::testing::TestWithParam<Row> {};

TEST_P(EachCut, IsTheFileTheCutLeftOnlyWhereNothingElseWrote) {
  const Row& row = GetParam();
  const std::string old = Pattern('a', row.old_size);
  const std::string renewed = Pattern('A', row.new_size);
  const Scene scene(old, renewed, row.file(old, renewed));
  EXPECT_EQ(MatchLeftover(scene.left, scene.file.Get(), scene.seen), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, EachCut,
    ::testing::Values(
        Row{"NothingWrittenYet", 10000, 14000,
            [](const std::string& o, const std::string&) { return o; }, LeftoverMatch::AsCutLeft},
        Row{"LengthenedOnly", 10000, 14000,
            [](const std::string& o, const std::string& n) { return Torn(o, n, 0, Longest(o, n)); },
            LeftoverMatch::AsCutLeft},
        Row{"CutAfterOnePage", 10000, 14000,
            [](const std::string& o, const std::string& n) {
              return Torn(o, n, 4096, Longest(o, n));
            },
            LeftoverMatch::AsCutLeft},
        Row{"AllWritten", 10000, 14000,
            [](const std::string&, const std::string& n) { return n; }, LeftoverMatch::AsCutLeft},
        Row{"ShorterAllWrittenNotYetCut", 14000, 6000,
            [](const std::string& o, const std::string& n) { return Torn(o, n, 6000, o.size()); },
            LeftoverMatch::AsCutLeft},
        Row{"ShorterCutAfterOnePage", 14000, 6000,
            [](const std::string& o, const std::string& n) { return Torn(o, n, 4096, o.size()); },
            LeftoverMatch::AsCutLeft},
        Row{"ALineAppended", 10000, 14000,
            [](const std::string& o, const std::string& n) {
              return Torn(o, n, 4096, Longest(o, n)) + "mine\n";
            },
            LeftoverMatch::ChangedSince},
        Row{"AByteChangedInTheNewPart", 10000, 14000,
            [](const std::string& o, const std::string& n) {
              std::string t = Torn(o, n, 8192, Longest(o, n));
              t[100] = '#';
              return t;
            },
            LeftoverMatch::ChangedSince},
        Row{"AByteChangedInTheOldPart", 10000, 14000,
            [](const std::string& o, const std::string& n) {
              std::string t = Torn(o, n, 4096, Longest(o, n));
              t[9000] = '#';
              return t;
            },
            LeftoverMatch::ChangedSince},
        Row{"CutInsideAPage", 10000, 14000,
            [](const std::string& o, const std::string& n) {
              return Torn(o, n, 5000, Longest(o, n));
            },
            LeftoverMatch::ChangedSince},
        Row{"CutShort", 10000, 14000,
            [](const std::string& o, const std::string& n) { return Torn(o, n, 4096, 12000); },
            LeftoverMatch::ChangedSince}),
    [](const auto& info) { return std::string(info.param.name); });

// The record's origin is another file's: a new file with the number, or a
// copy whose record the file's owner does not match.
TEST(Origin, AnotherOwnerIsAnotherFile) {
  const std::string old = Pattern('a', 5000);
  Scene scene(old, Pattern('A', 6000), old);
  scene.left.record->origin.uid += 1;
  EXPECT_EQ(MatchLeftover(scene.left, scene.file.Get(), scene.seen), LeftoverMatch::OtherFile);
}

TEST(Origin, ACopyWithoutARecordCannotTell) {
  const std::string old = Pattern('a', 5000);
  Scene scene(old, Pattern('A', 6000), old);
  scene.left.record.reset();
  EXPECT_EQ(MatchLeftover(scene.left, scene.file.Get(), scene.seen), LeftoverMatch::Unrecorded);
}

// The record reads back as written, after a path that holds a record's
// head of its own; one of an earlier version (the path alone) is none.
TEST(Record, ReadsBackAfterAnyPath) {
  TornRecord record;
  record.origin.dev = 2049;
  record.origin.ino = 131075;
  record.origin.generation = 77;
  record.origin.birth_seconds = 1700000000;
  record.origin.birth_nanoseconds = 5;
  record.origin.uid = 65534;
  record.origin.gid = 100;
  record.old_size = 5000;
  record.new_size = 4097;
  record.pages = {0x1234, 0xfedcba9876543210ULL};
  const std::string text = "/a\nokikae-torn 1\norigin 1 1 - - - 0 0\nsizes 0 0\npages 0\n/b\n" +
                           TornRecordText(record);
  const std::optional<TornRecord> read = ReadTornRecord(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->origin.ino, record.origin.ino);
  EXPECT_EQ(read->origin.generation, record.origin.generation);
  EXPECT_EQ(read->origin.birth_seconds, record.origin.birth_seconds);
  EXPECT_EQ(read->origin.birth_nanoseconds, 5u);
  EXPECT_EQ(read->origin.uid, 65534u);
  EXPECT_EQ(read->pages, record.pages);
  EXPECT_FALSE(ReadTornRecord("/home/someone/notes.txt\n").has_value());
}

}  // namespace
}  // namespace okikae
