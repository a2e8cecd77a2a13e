/*
 * Pins the text form of journal records in both directions, writing with LineOf and reading with
 * RecordOf. One table pairs records with their exact lines and feeds three checks: the record
 * gives the line, the line without its break reads back to a record that writes the same line, and
 * the line cut at its last tab is refused unless its kind may lack that field. A second table
 * holds lines for which RecordOf must return no value. Since the round trip sees fields only
 * through the line, further tests read single lines and check the fields by name.
 */
#include "journal/records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_identities.h"
#include "journal/journal_line.h"
#include "testsupport/named_rows.h"

namespace okikae::journal {
namespace {

using test_support::PrintTo;


// Each record, and its line exactly as this version writes it: what a later
// version must still read.
struct RecordCase {
  const char* name;
  Record record;
  // Ends with the line break that LineOf writes. RecordOf takes a line without it, so the reading
  // tests drop the last character.
  std::string line;
};

// A file line does not follow the member order of FileRecord: the old file's size stands after the
// path, apart from its device and inode. In FileNew, Identity(10, 20, 3) gives the 10 and 20 right
// after the word new, while its 3 ends the line. With old_size_known false the line stops at the
// path.
const RecordCase kRecords[] = {
    {"Begins", BeginsRecord{}, "okikae-run\t1\n"},
    {"Started", StartedRecord{1700000000}, "started\t1700000000\n"},
    {"ModeEach", ModeRecord{false}, "mode\teach\n"},
    {"ModeAllOrNothing", ModeRecord{true}, "mode\tall-or-nothing\n"},
    {"Undoes", UndoesRecord{"20240101-000000-2"}, "undoes\t20240101-000000-2\n"},
    {"SearchOfAwkwardBytes", SearchRecord{"a\tb\\c\nd"}, "search\ta\\x09b\\x5cc\\x0ad\n"},
    {"ReplacementEmpty", ReplacementRecord{""}, "replacement\t\n"},
    {"FileNew",
     FileRecord{1, "/files/a\tb.txt", false, Identity(10, 20, 3), true, Identity(10, 21, 5), ""},
     "file\t1\tnew\t10\t20\t10\t21\t5\t/files/a\\x09b.txt\t3\n"},
    {"FileInPlace", FileRecord{2, "/h", true, Identity(10, 30, 0), true, Identity(10, 30, 7), ""},
     "file\t2\tin-place\t10\t30\t10\t30\t7\t/h\t0\n"},
    // As journals of an earlier form wrote it: without the old size.
    {"FileWithoutOldSize",
     FileRecord{3, "/o", false, Identity(11, 40, 0), false, Identity(11, 41, 9), ""},
     "file\t3\tnew\t11\t40\t11\t41\t9\t/o\n"},
    // Its old file kept at the top of its own mount, not in the entry.
    {"FileKeptAtItsMountTop",
     FileRecord{4, "/m/k", false, Identity(12, 50, 2), true, Identity(12, 51, 3),
                "0123456789abcdef:disk:20240102-030405-00ff:/m"},
     "file\t4\tnew\t12\t50\t12\t51\t3\t/m/k\t2\t"
     "0123456789abcdef:disk:20240102-030405-00ff:/m\n"},
    {"SavedMoved",
     SavedRecord{1, Timed(10, 21, 5, {1700000001, 11}, {1700000002, 12}), Kept::Moved, ""},
     "saved\t1\t10\t21\t5\t1700000001\t11\t1700000002\t12\tmoved\t\n"},
    {"SavedCopied",
     SavedRecord{2, Timed(10, 30, 7, {1700000003, 999999999}, {1700000004, 0}), Kept::Copied, ""},
     "saved\t2\t10\t30\t7\t1700000003\t999999999\t1700000004\t0\tcopied\t\n"},
    {"SavedNotKept", SavedRecord{3, Timed(11, 41, 9, {5, 6}, {7, 8}), Kept::None, "too-large"},
     "saved\t3\t11\t41\t9\t5\t6\t7\t8\tnone\ttoo-large\n"},
    {"SavedWithoutTimes", SavedRecord{4, Identity(1, 2, 3), Kept::Moved, ""},
     "saved\t4\t1\t2\t3\t-\t-\t-\t-\tmoved\t\n"},
    {"Undone", UndoneRecord{1, "20240102-030405"}, "undone\t1\t20240102-030405\n"},
    {"Rewritten", RewrittenRecord{5, Timed(1, 2, 3, {4, 5}, {6, 7})},
     "rewritten\t5\t1\t2\t3\t4\t5\t6\t7\n"},
    {"KeptBytes", KeptBytesRecord{123456789012}, "kept\t123456789012\n"},
    {"EndedFinished", EndedRecord{RunEnd::Finished}, "ended\tfinished\n"},
    {"EndedFailed", EndedRecord{RunEnd::Failed}, "ended\tfailed\n"},
    {"EndedRolledBack", EndedRecord{RunEnd::RolledBack}, "ended\trolled-back\n"},
};

class EachRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(EachRecord, IsWrittenAsTheLineThisVersionWrites) {
  EXPECT_EQ(LineOf(GetParam().record), GetParam().line);
}

TEST_P(EachRecord, ReadsBackFromItsLineAsTheSameRecord) {
  const std::string& line = GetParam().line;
  const std::optional<Record> read = RecordOf(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(read.has_value());
  // The index tells which alternative the variant holds, so a line read as another kind of record
  // fails here.
  EXPECT_EQ(read->index(), GetParam().record.index());
  // Compares the fields through the line they give. A field that does not reach the line, such as
  // the old size when old_size_known is false, goes unchecked here.
  EXPECT_EQ(LineOf(*read), line);
}

INSTANTIATE_TEST_SUITE_P(Records, EachRecord, ::testing::ValuesIn(kRecords),
                         test_support::RowName());

// The fields a reader takes from a line, named once rather than only
// compared through the line written again.
TEST(RecordOf, ReadsEachFieldOfAFileAndASavedRecord) {
  // The numbers all differ, so two swapped fields show. The file rows of kRecords give the old and
  // the written file the same device, so a reader that mixed those two up would still pass the
  // round trip; here 1 and 3 tell them apart.
  const std::optional<Record> file = RecordOf("file\t7\tin-place\t1\t2\t3\t4\t5\t/p\\x0aq\t6");
  ASSERT_TRUE(file && std::holds_alternative<FileRecord>(*file));
  const FileRecord& f = std::get<FileRecord>(*file);
  EXPECT_EQ(f.number, 7u);
  EXPECT_TRUE(f.in_place);
  EXPECT_EQ(f.old.dev, 1u);
  EXPECT_EQ(f.old.ino, 2u);
  EXPECT_EQ(f.written.dev, 3u);
  EXPECT_EQ(f.written.ino, 4u);
  EXPECT_EQ(f.written.size, 5);
  // The line holds the escape as four characters, a backslash and x0a, which reading turns back
  // into one line break.
  EXPECT_EQ(f.path, "/p\nq");
  EXPECT_TRUE(f.old_size_known);
  EXPECT_EQ(f.old.size, 6);
  // A line that ends at the old size names no place, and the field reads as empty.
  EXPECT_EQ(f.kept_on, "");

  const std::optional<Record> kept_on =
      RecordOf("file\t8\tnew\t1\t2\t1\t4\t5\t/p\t6\t01:memory:r:/a:b");
  ASSERT_TRUE(kept_on && std::holds_alternative<FileRecord>(*kept_on));
  EXPECT_EQ(std::get<FileRecord>(*kept_on).old.size, 6);
  // The place comes through as one field, just as written, with the colon inside its top
  // untouched.
  EXPECT_EQ(std::get<FileRecord>(*kept_on).kept_on, "01:memory:r:/a:b");

  const std::optional<Record> saved = RecordOf("saved\t7\t3\t4\t5\t10\t11\t12\t13\tnone\tfree-space");
  ASSERT_TRUE(saved && std::holds_alternative<SavedRecord>(*saved));
  const SavedRecord& s = std::get<SavedRecord>(*saved);
  EXPECT_EQ(s.number, 7u);
  // Four numbers make the times known; SavedWithoutTimes in kRecords has four dashes in their
  // stead.
  EXPECT_TRUE(s.written.times_known);
  EXPECT_EQ(s.written.mtime.tv_sec, 10);
  EXPECT_EQ(s.written.mtime.tv_nsec, 11);
  EXPECT_EQ(s.written.ctime.tv_sec, 12);
  EXPECT_EQ(s.written.ctime.tv_nsec, 13);
  EXPECT_EQ(s.kept, Kept::None);
  // The constant has to equal the word on the line, free-space, so a change to its text fails
  // here.
  EXPECT_EQ(s.not_kept_why, kBelowFloor);
}

// Journals written before the undo told who undid a file.
TEST(RecordOf, ReadsAnUndoneRecordThatDoesNotSayByWhom) {
  const std::optional<Record> read = RecordOf("undone\t3");
  ASSERT_TRUE(read && std::holds_alternative<UndoneRecord>(*read));
  EXPECT_EQ(std::get<UndoneRecord>(*read).number, 3u);
  // A missing last field reads as a question mark rather than as an empty name.
  EXPECT_EQ(std::get<UndoneRecord>(*read).by, "?");
}

// A line that is no record: a kind this version does not know, one cut
// short, one with a field too many, a field that does not read.
struct NoRecordCase {
  const char* name;
  std::string line;  // without its line break
};

// Some rows are one step from a line that reads. A file line may end at its old size, but a tab
// after that adds an empty place and is refused. A saved line needs the tab before its reason even
// when the reason is empty, and its times are given all together or not at all, so two dashes
// beside two numbers are refused.
const NoRecordCase kNoRecords[] = {
    {"Empty", ""},
    {"UnknownKind", "renamed\t1"},
    {"KindAlone", "started"},
    {"BeginsWithoutVersion", "okikae-run"},
    {"BeginsWithAWord", "okikae-run\tone"},
    {"FileCutBeforeItsPath", "file\t1\tnew\t10\t20\t10\t21\t5"},
    {"FileOfAnUnknownWay", "file\t4\tsideways\t1\t2\t3\t4\t5\t/p"},
    {"FileWithoutPath", "file\t4\tnew\t1\t2\t3\t4\t5\t"},
    {"FileWithANegativeInode", "file\t4\tnew\t1\t-2\t3\t4\t5\t/p"},
    {"FileWithAFieldTooMany",
     "file\t1\tnew\t10\t20\t10\t21\t5\t/p\t3\t01:disk:r:/p\tmore"},
    {"FileWithAnEmptyPlace", "file\t1\tnew\t10\t20\t10\t21\t5\t/p\t3\t"},
    {"FileWithAnOldSizeThatIsNoNumber", "file\t1\tnew\t10\t20\t10\t21\t5\t/p\tthree"},
    {"SavedCutShort", "saved\t1\t1\t2"},
    {"SavedCutBeforeItsWhy", "saved\t1\t1\t2\t3\t4\t5\t6\t7\tmoved"},
    {"SavedWithAnUnknownKeeping", "saved\t1\t1\t2\t3\t4\t5\t6\t7\tlinked\t"},
    {"SavedWithANonNumber", "saved\t1\t1\t2\t3\tx\t5\t6\t7\tmoved\t"},
    {"SavedWithSomeTimesUnknown", "saved\t1\t1\t2\t3\t-\t-\t6\t7\tmoved\t"},
    {"RewrittenCutShort", "rewritten\t5\t1\t2\t3\t4\t5\t6"},
    {"UndoneWithoutNumber", "undone"},
    {"KeptNoNumber", "kept\tmany"},
    {"EndedUnknownWay", "ended\tvanished"},
    {"EndedWithExtraFields", "ended\tfinished\tand more"},
    {"BadEscape", "search\t\\q"},
    {"RawControlByte", "search\ta\rb"},
};

class NoRecord : public ::testing::TestWithParam<NoRecordCase> {};

TEST_P(NoRecord, IsRefused) { EXPECT_FALSE(RecordOf(GetParam().line).has_value()); }

INSTANTIATE_TEST_SUITE_P(Lines, NoRecord, ::testing::ValuesIn(kNoRecords),
                         test_support::RowName());

// Every record but those whose last field is optional, cut by its last
// field, is no record: a reader never takes part of one for the whole.
TEST(RecordOf, RefusesEveryRecordCutByAField) {
  for (const RecordCase& c : kRecords) {
    const std::string whole = c.line.substr(0, c.line.size() - 1);
    // Cutting at the last tab removes the field and its separator: the replacement row, whose
    // value is empty, becomes the bare word replacement, which must not read as an empty value.
    const std::string cut = whole.substr(0, whole.rfind('\t'));
    const std::optional<Record> read = RecordOf(cut);
    // These two kinds may read or not once cut. FileNew loses its old size and still has a path,
    // while FileWithoutOldSize loses the path itself and falls through to the refusal below.
    const bool optional_last = std::holds_alternative<FileRecord>(c.record) ||
                               std::holds_alternative<UndoneRecord>(c.record);
    if (optional_last && read) {
      // A shortened line that still reads must keep its kind.
      EXPECT_EQ(read->index(), c.record.index()) << c.name;
      continue;
    }
    EXPECT_FALSE(read.has_value()) << c.name << ": " << EscapeField(cut);
  }
}

TEST(EndWord, IsTheWordOfEachEnd) {
  // The ended rows of kRecords carry these same words, so a new spelling would also change what is
  // written to journals.
  EXPECT_EQ(EndWord(RunEnd::Finished), "finished");
  EXPECT_EQ(EndWord(RunEnd::Failed), "failed");
  EXPECT_EQ(EndWord(RunEnd::RolledBack), "rolled-back");
}

}  // namespace
}  // namespace okikae::journal
