// Where a file's record tells its old file was kept, at the top of its own
// mount: the place read back from its field, the record read with and
// without it, and a run removed while the place's file system is not
// mounted.
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/unique_fd.h"
#include "journal/journal_line.h"
#include "journal/kept_elsewhere.h"
#include "journal/run_entry.h"
#include "journal/runs_folder.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae::journal {
namespace {

using test_support::PrintTo;
using Names = std::vector<std::string>;

// ---------------------------------------------------------------- places

struct PlaceCase {
  const char* name;
  KeptPlace place;
};

const PlaceCase kPlaces[] = {
    {"OnADisk", {"0123456789abcdef", false, "20240102-030405-00ff", "/mnt/stick"}},
    {"InMemory", {"fedcba9876543210", true, "20240102-030405-2-aa", "/tmp"}},
    {"TheRoot", {"0000000100000002", false, "r", "/"}},
    {"ATopWithColonsAndSpaces", {"01", false, "r", "/mnt/a:b c:"}},
};

class Place : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Place, ReadsBackFromItsField) {
  const KeptPlace& place = GetParam().place;
  const std::optional<KeptPlace> read = ReadPlaceField(PlaceField(place));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->fsid, place.fsid);
  EXPECT_EQ(read->in_memory, place.in_memory);
  EXPECT_EQ(read->folder, place.folder);
  EXPECT_EQ(read->top, place.top);
}

INSTANTIATE_TEST_SUITE_P(Places, Place, ::testing::ValuesIn(kPlaces), test_support::RowName());

struct BadPlaceCase {
  const char* name;
  const char* field;
};

// A field that names no folder this program made is no place at all: in
// particular never a path out of the keep folder.
const BadPlaceCase kBadPlaces[] = {
    {"Empty", ""},
    {"NoFileSystem", ":disk:r:/mnt"},
    {"UnknownLasting", "01:tape:r:/mnt"},
    {"NoFolder", "01:disk::/mnt"},
    {"AFolderWithASlash", "01:disk:../r:/mnt"},
    {"AHiddenFolder", "01:disk:.r:/mnt"},
    {"ARelativeTop", "01:disk:r:mnt"},
    {"NoTop", "01:disk:r"},
};

class BadPlace : public ::testing::TestWithParam<BadPlaceCase> {};

TEST_P(BadPlace, IsRefused) { EXPECT_FALSE(ReadPlaceField(GetParam().field).has_value()); }

INSTANTIATE_TEST_SUITE_P(Places, BadPlace, ::testing::ValuesIn(kBadPlaces), test_support::RowName());

// ---------------------------------------------------------------- file records

std::vector<std::string> FileFields(std::size_t count) {
  std::vector<std::string> fields{"file", "1", "new", "1", "2", "1", "3", "4", "/w/a.txt", "5",
                                  "01:disk:r:/w"};
  fields.resize(count);
  return fields;
}

struct FileRecordCase {
  const char* name;
  std::vector<std::string> fields;
  bool reads;
  const char* kept_on;
};

const FileRecordCase kFileRecords[] = {
    {"WithoutTheOldSize", FileFields(9), true, ""},
    {"KeptInTheEntry", FileFields(10), true, ""},
    {"KeptAtTheTopOfItsMount", FileFields(11), true, "01:disk:r:/w"},
    {"WithAnEmptyPlace",
     [] {
       std::vector<std::string> f = FileFields(11);
       f[10].clear();
       return f;
     }(),
     false, ""},
    {"WithAFieldTooMany",
     [] {
       std::vector<std::string> f = FileFields(11);
       f.push_back("x");
       return f;
     }(),
     false, ""},
};

class FileRecord : public ::testing::TestWithParam<FileRecordCase> {};

TEST_P(FileRecord, ReadsWithOrWithoutWhereItsOldFileIsKept) {
  const FileRecordCase& c = GetParam();
  const std::string text = RecordLine({"okikae-run", "1"}) + RecordLine(c.fields) +
                           RecordLine({"ended", "finished"});
  RunEntry read;
  ASSERT_TRUE(ParseJournal(text, "x", read));
  ASSERT_EQ(read.files.size(), c.reads ? 1u : 0u);
  // A record that does not read ends the reading there.
  EXPECT_EQ(read.ended.has_value(), c.reads);
  if (!c.reads) return;
  EXPECT_EQ(read.files[0].kept_on, c.kept_on);
  EXPECT_EQ(read.files[0].path, "/w/a.txt");
  EXPECT_EQ(read.files[0].old_size_known, c.fields.size() >= 10);
}

INSTANTIATE_TEST_SUITE_P(Records, FileRecord, ::testing::ValuesIn(kFileRecords),
                         test_support::RowName());

// ---------------------------------------------------------------- removal

// A run entry whose file's old file is kept at a place no mount shows.
class EntryKeptElsewhere : public ::testing::Test {
 protected:
  void MakeEntry(const std::string& id, bool in_memory) {
    const KeptPlace place{"ffffffffffffffff", in_memory, id + "-00", "/nowhere-mounted"};
    ASSERT_EQ(::mkdir((runs_ / id).c_str(), 0700), 0);
    std::vector<std::string> file = FileFields(10);
    file.push_back(PlaceField(place));
    test_support::WriteFile(runs_ / (id + "/journal"),
                            RecordLine({"okikae-run", "1"}) + RecordLine(file), 0600);
    test_support::WriteFile(runs_ / (id + "/old-2"), "copied\n", 0600);
  }
  int Runs() {
    if (!fd_.Valid()) fd_ = UniqueFd(::open(runs_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd_.Get();
  }

  test_support::TempDir runs_;
  UniqueFd fd_;
};

// Its journal waits, out of the kept runs, until the file system is there
// again; the old contents in the entry itself go at once.
TEST_F(EntryKeptElsewhere, OnAFileSystemNotMountedWaitsAndSaysWhere) {
  MakeEntry("20240102-030405", false);
  std::vector<std::string> not_mounted;
  EXPECT_TRUE(RemoveEntry(Runs(), "20240102-030405", &not_mounted));
  EXPECT_EQ(not_mounted, Names{"/nowhere-mounted"});
  EXPECT_EQ(runs_.Names(), Names{".pruned-20240102-030405"});
  EXPECT_EQ(test_support::NamesIn(runs_ / ".pruned-20240102-030405"), Names{"journal"});
  EXPECT_EQ(RunIds(Runs()), Names{});
  // Still not there: it waits on.
  EXPECT_TRUE(RemovePruned(Runs()));
  EXPECT_EQ(runs_.Names(), Names{".pruned-20240102-030405"});
}

// A file system in memory that is not mounted took its files with it.
TEST_F(EntryKeptElsewhere, InMemoryNotMountedIsGone) {
  MakeEntry("20240102-030405", true);
  std::vector<std::string> not_mounted;
  EXPECT_TRUE(RemoveEntry(Runs(), "20240102-030405", &not_mounted));
  EXPECT_EQ(not_mounted, Names{});
  EXPECT_EQ(runs_.Names(), Names{});
}

}  // namespace
}  // namespace okikae::journal
