#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_identities.h"
#include "files/unique_fd.h"
#include "journal/journal_line.h"
#include "journal/run_entry.h"
#include "journal/run_journal.h"
#include "journal/runs_folder.h"
#include "testsupport/named_rows.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::journal {
namespace {

using test_support::Exists;
using test_support::PrintTo;
using test_support::TempDir;
using test_support::WriteFile;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string ByteRange(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// The escaping as the journal's format has it, written out here once more
// on its own: a control byte, DEL and the backslash as \xHH, lower case.
std::string EscapedByHand(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || b == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------- fields

struct FieldCase {
  const char* name;
  std::string bytes;
};

const FieldCase kAwkwardFields[] = {
    {"Empty", ""},
    {"Plain", "plain text, nothing to escape"},
    {"Tabs", "a\tb\t\t"},
    {"LineBreaks", "a\nb\r\nc\r"},
    {"Backslashes", "\\\\ \\"},
    {"LooksEscapedAlready", "\\x09\\x5c"},
    {"Nul", std::string("a\0b\0", 4)},
    {"EveryControlByte", ByteRange(0x00, 0x1f)},
    {"Delete", "\x7f"},
    {"HighBytes", ByteRange(0x80, 0xff)},
    {"ShiftJisSecondByteIsABackslash", Bytes({0x81, 0x5c, 0x83, 0x5c, 0x95, 0x5c})},
    {"ShiftJisBeforeATab", Bytes({0x83, 0x5c, 0x09, 0x82, 0xa0})},
    {"EveryByte", ByteRange(0x00, 0xff)},
};

class AwkwardField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(AwkwardField, EscapesToOneLineOfPrintableBytesAndReadsBackByteForByte) {
  const std::string& bytes = GetParam().bytes;
  const std::string field = EscapeField(bytes);
  EXPECT_EQ(field, EscapedByHand(bytes));
  for (const char c : field) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b < 0x20 || b == 0x7f) << "raw control byte " << int(b) << " in the field";
  }
  std::string back = "left over from before";
  ASSERT_TRUE(UnescapeField(field, back));
  EXPECT_EQ(back, bytes);
}

TEST_P(AwkwardField, SurvivesARecordAmongOtherFields) {
  const std::vector<std::string> fields{"kind", GetParam().bytes, "", GetParam().bytes};
  const std::string line = RecordLine(fields);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
  std::vector<std::string> read{"stale"};
  ASSERT_TRUE(ReadRecord(std::string_view(line).substr(0, line.size() - 1), read));
  EXPECT_EQ(read, fields);
}

INSTANTIATE_TEST_SUITE_P(Bytes, AwkwardField, ::testing::ValuesIn(kAwkwardFields),
                         test_support::RowName());

TEST(EscapeField, EachByteAloneReadsBack) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string field = EscapeField(one);
    const bool escaped = b < 0x20 || b == 0x7f || b == '\\';
    EXPECT_EQ(field.size(), escaped ? 4u : 1u) << b;
    std::string back;
    ASSERT_TRUE(UnescapeField(field, back)) << b;
    EXPECT_EQ(back, one) << b;
  }
}

const FieldCase kMalformedFields[] = {
    {"LoneBackslash", "\\"},
    {"BackslashAtTheEnd", "abc\\"},
    {"BackslashWithoutX", "\\41"},
    {"OtherLetterThanX", "\\y41"},
    {"CapitalX", "\\X41"},
    {"NoDigits", "\\x"},
    {"OneDigitAtTheEnd", "a\\x4"},
    {"OneDigitThenText", "\\x4zq"},
    {"NotHexDigits", "\\xzz"},
    {"Sign", "\\x-1"},
    {"Space", "\\x 1"},
    {"RawTab", "a\tb"},
    {"RawLineBreak", "a\n"},
    {"RawCarriageReturn", "\r"},
    {"RawNul", std::string("a\0", 2)},
    {"RawDelete", "\x7f"},
    {"GoodEscapeThenBadOne", "\\x41\\xg1"},
};

class MalformedField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(MalformedField, IsRefused) {
  std::string bytes;
  EXPECT_FALSE(UnescapeField(GetParam().bytes, bytes));
}


INSTANTIATE_TEST_SUITE_P(Bytes, MalformedField, ::testing::ValuesIn(kMalformedFields),
                         test_support::RowName());

// A field that does not read refuses its whole record, wherever it stands. A
// raw tab is no malformed field in a record but the end of one.
TEST(ReadRecord, RefusesARecordWithAMalformedField) {
  for (const FieldCase& c : kMalformedFields) {
    if (c.bytes.find('\t') != std::string::npos) continue;
    for (const std::string& line :
         {c.bytes, "saved\t" + c.bytes + "\tmoved", "saved\tmoved\t" + c.bytes}) {
      std::vector<std::string> fields;
      EXPECT_FALSE(ReadRecord(line, fields)) << c.name << ": " << EscapeField(line);
    }
  }
}

// ---------------------------------------------------------------- journal

// A run entry as text, every field of it, for comparing with what a test
// expects and for reading on a failure.
std::string AsText(const RunEntry& e) {
  std::ostringstream out;
  const auto q = [](const std::string& s) { return "'" + EscapeField(s) + "'"; };
  const auto id = [](const FileIdentity& i) {
    std::ostringstream o;
    o << i.dev << '/' << i.ino << '/' << i.size;
    if (i.times_known) {
      o << " m" << i.mtime.tv_sec << '.' << i.mtime.tv_nsec << " c" << i.ctime.tv_sec << '.'
        << i.ctime.tv_nsec;
    }
    return o.str();
  };
  out << "id " << q(e.id) << " started " << e.started << " search " << q(e.search)
      << " replacement " << q(e.replacement) << " mode "
      << (e.all_or_nothing ? "all-or-nothing" : "each") << " undoes " << q(e.undoes) << " ended "
      << (e.ended ? q(std::string(EndWord(*e.ended))) : std::string("none")) << "\n";
  for (const JournalFile& f : e.files) {
    out << "  file " << f.number << ' ' << q(f.path) << (f.in_place ? " in-place" : " new")
        << " old " << id(f.old) << " written " << id(f.written) << " saved " << f.saved
        << " kept " << static_cast<int>(f.kept) << ' ' << q(f.not_kept_why) << " undone-by "
        << q(f.undone_by) << "\n";
  }
  return out.str();
}

// One record of a journal and what it adds to the run entry that reads it.
struct Record {
  std::vector<std::string> fields;
  std::function<void(RunEntry&)> adds;
};

const std::string kSearch = "a\tb\\c\nd";
const std::string kReplacement = Bytes({0x81, 0x5c, 0x0d, 0x0a});
const std::string kPathA = "/files/a\tb.txt";
const std::string kPathH = Bytes({'/', 'h', 0x83, 0x5c, '\n', '1'});


JournalFile Filed(std::size_t number, std::string path, bool in_place, FileIdentity old,
                  FileIdentity written) {
  JournalFile f;
  f.number = number;
  f.path = std::move(path);
  f.in_place = in_place;
  f.old = old;
  f.written = written;
  return f;
}

// A whole run's journal: a renamed-in file, one saved in place, one whose old
// content was not kept, a file put back, and the end.
std::vector<Record> WholeRun() {
  return {
      {{"okikae-run", "1"}, [](RunEntry&) {}},
      {{"started", "1700000000"}, [](RunEntry& e) { e.started = 1700000000; }},
      {{"search", kSearch}, [](RunEntry& e) { e.search = kSearch; }},
      {{"replacement", kReplacement}, [](RunEntry& e) { e.replacement = kReplacement; }},
      {{"mode", "all-or-nothing"}, [](RunEntry& e) { e.all_or_nothing = true; }},
      {{"undoes", "20240101-000000-2"}, [](RunEntry& e) { e.undoes = "20240101-000000-2"; }},
      {{"file", "1", "new", "10", "20", "10", "21", "5", kPathA},
       [](RunEntry& e) {
         e.files.push_back(Filed(1, kPathA, false, Identity(10, 20, 0), Identity(10, 21, 5)));
       }},
      {{"file", "2", "in-place", "10", "30", "10", "30", "7", kPathH},
       [](RunEntry& e) {
         e.files.push_back(Filed(2, kPathH, true, Identity(10, 30, 0), Identity(10, 30, 7)));
       }},
      {{"saved", "1", "10", "21", "5", "1700000001", "11", "1700000002", "12", "moved", ""},
       [](RunEntry& e) {
         JournalFile& f = e.files[0];
         f.saved = true;
         f.kept = Kept::Moved;
         f.written = Timed(10, 21, 5, {1700000001, 11}, {1700000002, 12});
       }},
      {{"saved", "2", "10", "30", "7", "1700000003", "999999999", "1700000004", "0", "copied", ""},
       [](RunEntry& e) {
         JournalFile& f = e.files[1];
         f.saved = true;
         f.kept = Kept::Copied;
         f.written = Timed(10, 30, 7, {1700000003, 999999999}, {1700000004, 0});
       }},
      {{"file", "3", "new", "11", "40", "11", "41", "9", "/big"},
       [](RunEntry& e) {
         e.files.push_back(Filed(3, "/big", false, Identity(11, 40, 0), Identity(11, 41, 9)));
       }},
      {{"saved", "3", "11", "41", "9", "5", "6", "7", "8", "none", std::string(kTooLarge)},
       [](RunEntry& e) {
         JournalFile& f = e.files[2];
         f.saved = true;
         f.kept = Kept::None;
         f.not_kept_why = std::string(kTooLarge);
         f.written = Timed(11, 41, 9, {5, 6}, {7, 8});
       }},
      {{"undone", "1", "20240102-030405"},
       [](RunEntry& e) { e.files[0].undone_by = "20240102-030405"; }},
      {{"ended", "finished"}, [](RunEntry& e) { e.ended = RunEnd::Finished; }},
  };
}

// The text of the records, and the run entry as it stands after each
// number of them (states[k]: the first k records read).
struct Journal {
  std::string text;
  std::vector<std::size_t> line_ends;  // the offset just past each line
  std::vector<RunEntry> states;
};

Journal Write(const std::vector<Record>& records, const std::string& id) {
  Journal j;
  RunEntry e;
  e.id = id;
  j.states.push_back(e);
  for (const Record& r : records) {
    j.text += RecordLine(r.fields);
    j.line_ends.push_back(j.text.size());
    r.adds(e);
    j.states.push_back(e);
  }
  return j;
}

TEST(ParseJournal, ReadsEveryRecordOfAWholeJournal) {
  const Journal j = Write(WholeRun(), "20240102-000000");
  RunEntry read;
  ASSERT_TRUE(ParseJournal(j.text, "20240102-000000", read));
  EXPECT_EQ(AsText(read), AsText(j.states.back()));
  // The fields a test above compares only through AsText, once by name.
  ASSERT_EQ(read.files.size(), 3u);
  EXPECT_EQ(read.files[0].path, kPathA);
  EXPECT_EQ(read.files[1].path, kPathH);
  EXPECT_EQ(read.search, kSearch);
  EXPECT_EQ(read.replacement, kReplacement);
  EXPECT_EQ(read.ended, std::optional<RunEnd>(RunEnd::Finished));
}

// A kill may cut the journal at any byte: what reads is exactly the records
// whole before the cut, and never a piece of the one cut.
TEST(ParseJournal, CutAtEveryByteKeepsTheWholeRecordsBeforeTheCut) {
  const Journal j = Write(WholeRun(), "20240102-000000");
  for (std::size_t cut = 0; cut <= j.text.size(); ++cut) {
    const std::size_t whole = static_cast<std::size_t>(
        std::upper_bound(j.line_ends.begin(), j.line_ends.end(), cut) - j.line_ends.begin());
    RunEntry read;
    read.search = "stale";
    const bool ok = ParseJournal(std::string_view(j.text).substr(0, cut), "20240102-000000", read);
    if (whole == 0) {
      EXPECT_FALSE(ok) << "cut at " << cut << ": no first record yet";
      continue;
    }
    ASSERT_TRUE(ok) << "cut at " << cut;
    EXPECT_EQ(AsText(read), AsText(j.states[whole])) << "cut at " << cut;
  }
}

// A record that does not read ends the reading: what came before it stays,
// nothing after it counts.
struct BadRecordCase {
  const char* name;
  std::string line;  // put after the whole run's first `before` records
  std::size_t before;
};

class JournalWithABadRecord : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(JournalWithABadRecord, EndsTheReadingThere) {
  const std::vector<Record> records = WholeRun();
  const Journal j = Write(records, "x");
  const std::size_t before = GetParam().before;
  std::string text = j.text.substr(0, j.line_ends[before - 1]) + GetParam().line;
  text += j.text.substr(j.line_ends[before - 1]);
  RunEntry read;
  ASSERT_TRUE(ParseJournal(text, "x", read));
  EXPECT_EQ(AsText(read), AsText(j.states[before]));
}

INSTANTIATE_TEST_SUITE_P(
    Records, JournalWithABadRecord,
    ::testing::Values(
        BadRecordCase{"Garbage", "garbage\n", 6},
        BadRecordCase{"UnknownKind", "renamed\t1\n", 7},
        BadRecordCase{"BadEscape", "search\t\\q\n", 3},
        BadRecordCase{"EmptyLine", "\n", 8},
        BadRecordCase{"SavedForAFileNeverFiled", "saved\t9\t1\t2\t3\t4\t5\t6\t7\tmoved\t\n", 8},
        BadRecordCase{"SavedWithAnUnknownKeeping", "saved\t1\t1\t2\t3\t4\t5\t6\t7\tlinked\t\n", 8},
        BadRecordCase{"SavedTooShort", "saved\t1\t1\t2\n", 8},
        BadRecordCase{"SavedWithANonNumber", "saved\t1\t1\t2\t3\tx\t5\t6\t7\tmoved\t\n", 8},
        BadRecordCase{"FileNumberTwice", "file\t1\tnew\t1\t2\t3\t4\t5\t/again\n", 8},
        BadRecordCase{"FileOfAnUnknownWay", "file\t4\tsideways\t1\t2\t3\t4\t5\t/p\n", 8},
        BadRecordCase{"FileWithoutPath", "file\t4\tnew\t1\t2\t3\t4\t5\t\n", 8},
        BadRecordCase{"FileWithANegativeInode", "file\t4\tnew\t1\t-2\t3\t4\t5\t/p\n", 8},
        BadRecordCase{"UndoneForAFileNeverFiled", "undone\t7\tsomeone\n", 12},
        BadRecordCase{"EndedWithExtraFields", "ended\tfinished\tand more\n", 13}),
    test_support::RowName());

TEST(ParseJournal, RefusesAJournalThatDoesNotBeginAsOne) {
  const std::string rest = RecordLine({"started", "1"}) + RecordLine({"ended", "finished"});
  for (const std::string& first :
       {RecordLine({"okikae-run", "2"}), RecordLine({"okikae-run"}), RecordLine({"okikae-run", "1", "x"}),
        RecordLine({"started", "1"}), std::string("\n"), std::string("okikae-run\t\\q\n"),
        std::string("okikae-run 1\n")}) {
    RunEntry read;
    EXPECT_FALSE(ParseJournal(first + rest, "x", read)) << EscapeField(first);
  }
}

// ---------------------------------------------------------------- runs folder

// A folder to stand for the runs folder, open.
class RunsFolder : public ::testing::Test {
 protected:
  RunsFolder() : fd_(::open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  int Fd() const { return fd_.Get(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Names() const { return dir_.Names(); }

  // A run entry with a journal and, when `kept` > 0, an old content of that
  // many bytes.
  void MakeEntry(const std::string& id, std::size_t kept = 0) {
    ASSERT_EQ(::mkdir((dir_ / id).c_str(), 0700), 0) << id;
    WriteFile(dir_ / (id + "/" + std::string(kJournalName)), RecordLine({"okikae-run", "1"}), 0600);
    if (kept > 0) WriteFile(dir_ / (id + "/" + KeptName(1)), std::string(kept, 'k'), 0600);
  }
  // The entry's journal opened anew, as another run would hold it.
  UniqueFd Hold(const std::string& id, int how = LOCK_EX) const {
    UniqueFd fd(::open((dir_ / (id + "/" + std::string(kJournalName))).c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(fd.Valid());
    EXPECT_EQ(::flock(fd.Get(), how | LOCK_NB), 0);
    return fd;
  }

 private:
  TempDir dir_;
  UniqueFd fd_;
};

// Names as Begin makes them, sorted as the runs began, the number of a
// later run in one second read as a number.
TEST_F(RunsFolder, RunIdsAreOldestFirstAndOnlyRunEntries) {
  const std::vector<std::string> in_order{
      "20231231-235959", "20240101-000000",    "20240101-000000-2", "20240101-000000-3",
      "20240101-000000-10", "20240101-000000-11", "20240101-000000-100", "20240101-000001",
      "20240102-000000"};
  // Made in an order of their own, so that the folder's order tells nothing.
  for (const int i : {6, 0, 4, 8, 2, 5, 1, 7, 3}) MakeEntry(in_order[i]);
  for (const char* other : {"notes", "20240101-00000", "20240101-000000-", "20240101-000000-x",
                            "2024010a-000000", "20240101_000000", ".20240101-000000",
                            "20240101-000000x", "20240101-000000-2-3"}) {
    ASSERT_EQ(::mkdir((*this / other).c_str(), 0700), 0) << other;
  }
  EXPECT_EQ(RunIds(Fd()), in_order);
}

// A folder someone named with a number past any counter is no reason to
// fail: the runs are still listed in order, and a run of another second
// still gets its name.
TEST_F(RunsFolder, RunIdsBearANumberPastAnyCounter) {
  MakeEntry("20240101-000000");
  MakeEntry("20240101-000000-2");
  MakeEntry("20240101-000000-99999999999999999999999999");
  std::vector<std::string> ids;
  ASSERT_NO_THROW(ids = RunIds(Fd()));
  std::erase(ids, "20240101-000000-99999999999999999999999999");
  EXPECT_EQ(ids, (std::vector<std::string>{"20240101-000000", "20240101-000000-2"}));
  std::string next;
  ASSERT_NO_THROW(next = NextRunId(Fd(), "20240101-000001"));
  EXPECT_EQ(next, "20240101-000001");
}

TEST_F(RunsFolder, EntryBytesCountTheKeptContent) {
  MakeEntry("20240101-000000");
  MakeEntry("20240101-000001", 100000);
  const std::uint64_t small = EntryBytes(Fd(), "20240101-000000");
  const std::uint64_t large = EntryBytes(Fd(), "20240101-000001");
  EXPECT_GT(small, 0u);
  EXPECT_GE(large, small + 100000);
  EXPECT_EQ(EntryBytes(Fd(), "20240101-000002"), 0u);
  // A run that ended told its bytes: they count, whatever the disk holds.
  WriteFile(*this / ("20240101-000000/" + std::string(kJournalName)),
            RecordLine({"okikae-run", "1"}) + RecordLine({"kept", "123456789"}) +
                RecordLine({"ended", "finished"}),
            0600);
  EXPECT_EQ(EntryBytes(Fd(), "20240101-000000"), 123456789u);
}

// A new run's name comes after every name of its second, kept or being
// removed, so that names keep the order in which runs began.
struct NextIdCase {
  const char* name;
  std::vector<std::string> present;
  std::string next;
};

class NextId : public RunsFolder, public ::testing::WithParamInterface<NextIdCase> {};

TEST_P(NextId, ComesAfterEveryNameOfItsSecond) {
  for (const std::string& name : GetParam().present) {
    ASSERT_EQ(::mkdir((*this / name).c_str(), 0700), 0) << name;
  }
  EXPECT_EQ(NextRunId(Fd(), "20240101-000000"), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NextId,
    ::testing::Values(
        NextIdCase{"FirstOfItsSecond", {}, "20240101-000000"},
        NextIdCase{"OtherSecondsDoNotCount", {"20231231-235959", "20240101-000001-4"},
                   "20240101-000000"},
        NextIdCase{"SecondOfItsSecond", {"20240101-000000"}, "20240101-000000-2"},
        NextIdCase{"AfterTheHighestNumber",
                   {"20240101-000000", "20240101-000000-9", "20240101-000000-10"},
                   "20240101-000000-11"},
        NextIdCase{"AfterAGap", {"20240101-000000-5"}, "20240101-000000-6"},
        NextIdCase{"AfterOneBeingRemoved",
                   {"20240101-000000", ".pruned-20240101-000000-7"}, "20240101-000000-8"}),
    test_support::RowName());

TEST_F(RunsFolder, RemoveEntryTakesEverythingItHolds) {
  MakeEntry("20240101-000000", 10);
  WriteFile(*this / "20240101-000000/old-2", "x");
  MakeEntry("20240101-000001");
  EXPECT_TRUE(RemoveEntry(Fd(), "20240101-000000"));
  EXPECT_EQ(Names(), std::vector<std::string>{"20240101-000001"});
  EXPECT_FALSE(RemoveEntry(Fd(), "20240101-000000"));
}

TEST_F(RunsFolder, EntryInUseOnlyWhileItsJournalIsHeldElsewhere) {
  MakeEntry("20240101-000000");
  ASSERT_EQ(::mkdir((*this / "20240101-000001").c_str(), 0700), 0);  // no journal
  EXPECT_FALSE(EntryInUse(Fd(), "20240101-000000"));
  EXPECT_FALSE(EntryInUse(Fd(), "20240101-000001"));
  EXPECT_FALSE(EntryInUse(Fd(), "20240101-000002"));
  {
    const UniqueFd held = Hold("20240101-000000");
    EXPECT_TRUE(EntryInUse(Fd(), "20240101-000000"));
  }
  EXPECT_FALSE(EntryInUse(Fd(), "20240101-000000"));
  // Asking leaves no lock behind: a run may take the journal at once.
  const UniqueFd again = Hold("20240101-000000");
  EXPECT_TRUE(again.Valid());
}

// An entry of a run that ended, as its journal and its folder tell it.
struct EndedEntryCase {
  const char* name;
  std::vector<std::vector<std::string>> records;  // after the header; "PATH": the file there
  bool kept_content;                              // an old-1 beside the journal
  bool rewrote_nothing;
};

const EndedEntryCase kEndedEntries[] = {
    {"NoFile", {{"ended", "failed"}}, false, true},
    // Its record was written, and the swap failed: the file is as it was.
    {"AFileNotRewritten",
     {{"file", "1", "new", "1", "2", "1", "3", "4", "PATH", "4"}, {"ended", "failed"}}, false,
     true},
    {"AFileSaved",
     {{"file", "1", "new", "1", "2", "1", "3", "4", "PATH", "4"},
      {"saved", "1", "1", "3", "4", "5", "6", "7", "8", "none", "not-copied"},
      {"ended", "failed"}},
     false, false},
    {"AFilePutBack",
     {{"file", "1", "new", "1", "2", "1", "3", "4", "PATH", "4"},
      {"undone", "1", "20240101-000000"},
      {"ended", "rolled-back"}},
     false, false},
    {"AnOldContentKept", {{"ended", "failed"}}, true, false},
};

class EndedEntry : public RunsFolder, public ::testing::WithParamInterface<EndedEntryCase> {};

TEST_P(EndedEntry, RewroteNothingOnlyWhereNothingInItCouldTakeAFileBack) {
  const EndedEntryCase& c = GetParam();
  const std::string id = "20240101-000000";
  MakeEntry(id, c.kept_content ? 5 : 0);
  std::string journal = RecordLine({"okikae-run", "1"});
  for (std::vector<std::string> record : c.records) {
    std::replace(record.begin(), record.end(), std::string("PATH"), *this / "missing.txt");
    journal += RecordLine(record);
  }
  WriteFile(*this / (id + "/" + std::string(kJournalName)), journal, 0600);
  EXPECT_EQ(EntryRewroteNothing(Fd(), id), c.rewrote_nothing);
  EXPECT_FALSE(EntryRewroteNothing(Fd(), "20240101-000001")) << "no such entry";
}

INSTANTIATE_TEST_SUITE_P(Entries, EndedEntry, ::testing::ValuesIn(kEndedEntries),
                         test_support::RowName());

// A file a run swapped but could not tell as saved (a failure right after
// the swap): the file at its path is the one the record says was written.
TEST_F(RunsFolder, AFileRewrittenBeforeItsRecordIsSomethingRewritten) {
  const std::string id = "20240101-000000";
  MakeEntry(id);
  WriteFile(*this / "file.txt", "new!");
  const struct stat written = test_support::LstatOf(*this / "file.txt");
  WriteFile(*this / (id + "/" + std::string(kJournalName)),
            RecordLine({"okikae-run", "1"}) +
                RecordLine({"file", "1", "new", std::to_string(written.st_dev), "1",
                            std::to_string(written.st_dev), std::to_string(written.st_ino), "4",
                            *this / "file.txt", "3"}) +
                RecordLine({"ended", "failed"}),
            0600);
  EXPECT_FALSE(EntryRewroteNothing(Fd(), id));
}

// Pruning: the entries oldest first, the last one the run just done unless
// `keep` says otherwise. `budget` names the entries whose bytes together
// make the size limit (none: the default limit).
struct PruneCase {
  const char* name;
  std::vector<std::size_t> kept_bytes;
  std::size_t keep_runs;
  std::vector<std::size_t> budget;
  std::vector<std::size_t> left;  // the entries pruning leaves
  std::size_t keep = static_cast<std::size_t>(-1);
};

class Pruning : public RunsFolder, public ::testing::WithParamInterface<PruneCase> {};

std::string IdOf(std::size_t i) {
  return "20240101-0000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

TEST_P(Pruning, RemovesTheOldestRunsBeyondTheLimits) {
  const PruneCase& c = GetParam();
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < c.kept_bytes.size(); ++i) {
    ids.push_back(IdOf(i));
    MakeEntry(ids.back(), c.kept_bytes[i]);
  }
  JournalSettings settings;
  settings.keep_runs = c.keep_runs;
  if (!c.budget.empty()) {
    settings.keep_bytes = 0;
    for (const std::size_t i : c.budget) settings.keep_bytes += EntryBytes(Fd(), ids[i]);
  }
  const std::string keep = ids[c.keep == static_cast<std::size_t>(-1) ? ids.size() - 1 : c.keep];
  std::vector<std::string> left, removed;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const bool stays = std::find(c.left.begin(), c.left.end(), i) != c.left.end();
    (stays ? left : removed).push_back(ids[i]);
  }
  std::vector<std::string> told = PruneRuns(Fd(), settings, keep);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, removed);
  // Taken out of the kept runs at once, removed afterwards.
  EXPECT_EQ(RunIds(Fd()), left);
  EXPECT_EQ(AnyPruned(Fd()), !removed.empty());
  EXPECT_EQ(RemovePruned(Fd()), !removed.empty());
  EXPECT_FALSE(AnyPruned(Fd()));
  EXPECT_EQ(Names(), left);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Pruning,
    ::testing::Values(
        PruneCase{"WithinBothLimits", {100, 100, 100}, 20, {}, {0, 1, 2}},
        PruneCase{"CountKeepsTheNewest", {100, 100, 100, 100, 100}, 3, {}, {2, 3, 4}},
        PruneCase{"CountOfOneLeavesTheRunJustDone", {100, 100, 100}, 1, {}, {2}},
        PruneCase{"SizeKeepsTheNewestThatFit", {9000, 9000, 9000, 9000}, 20, {2, 3}, {2, 3}},
        PruneCase{"NewestRunStaysWhateverItsSize", {100, 100, 200000}, 20, {0}, {2}},
        // Once a run is past the size, every older one goes too: an old run
        // never outlives a newer one.
        PruneCase{"SmallOlderRunGoesWithTheLargeNewerOne", {100, 200000, 100}, 20, {0, 2}, {2}},
        // The run just done counts first, wherever it stands in time.
        PruneCase{"RunJustDoneCountsFirstWhenNotTheNewest", {100, 100, 100, 100}, 2, {}, {0, 3}, 0}),
    test_support::RowName());

TEST_F(RunsFolder, PruningLeavesARunGoingOn) {
  for (std::size_t i = 0; i < 4; ++i) MakeEntry(IdOf(i), 5000);
  const UniqueFd going_on = Hold(IdOf(1));
  JournalSettings settings;
  settings.keep_runs = 1;
  settings.keep_bytes = 0;
  std::vector<std::string> told = PruneRuns(Fd(), settings, IdOf(3));
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{IdOf(0), IdOf(2)}));
  EXPECT_TRUE(RemovePruned(Fd()));
  EXPECT_EQ(Names(), (std::vector<std::string>{IdOf(1), IdOf(3)}));
}

// ---------------------------------------------------------------- a run's journal

std::string Stem(std::time_t when) {
  struct tm utc {};
  ::gmtime_r(&when, &utc);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &utc);
  return name;
}

// A run's entry is named after its second; a second taken already gets
// the next free number. Its header reads back, and its journal is held
// while it lives.
TEST(RunJournal, BeginsANewEntryNamedAfterItsSecond) {
  const test_support::StateHome state;
  const std::string runs = state.Folder() + "/runs";
  // Taken: this second and the next two, alone and with "-2".
  (void)OpenRunsFolder();
  const std::time_t before = ::time(nullptr);
  std::set<std::string> stems;
  for (std::time_t s = before; s <= before + 2; ++s) {
    stems.insert(Stem(s));
    for (const std::string& id : {Stem(s), Stem(s) + "-2"}) {
      ASSERT_EQ(::mkdir((runs + "/" + id).c_str(), 0700), 0);
    }
  }
  RunHeader header;
  header.search = kSearch;
  header.replacement = kReplacement;
  header.all_or_nothing = true;
  header.undoes = "20240101-000000";
  std::unique_ptr<RunJournal> journal = RunJournal::Begin(header, JournalSettings{});
  const std::string id = journal->Id();
  ASSERT_EQ(id.size(), 17u) << id;
  EXPECT_EQ(id.substr(15), "-3");
  EXPECT_TRUE(stems.count(id.substr(0, 15))) << id;
  const UniqueFd folder = OpenRunsFolder();
  EXPECT_TRUE(EntryInUse(folder.Get(), id));

  RunEntry read;
  ASSERT_TRUE(ReadRunEntry(journal->EntryFolder(), id, read));
  EXPECT_EQ(read.id, id);
  EXPECT_EQ(read.search, kSearch);
  EXPECT_EQ(read.replacement, kReplacement);
  EXPECT_TRUE(read.all_or_nothing);
  EXPECT_EQ(read.undoes, "20240101-000000");
  EXPECT_GE(read.started, before);
  EXPECT_LE(read.started, ::time(nullptr));
  EXPECT_TRUE(read.files.empty());
  EXPECT_FALSE(read.ended);
  EXPECT_EQ(journal->SavedCount(), 0u);

  journal->End(RunEnd::Finished);
  journal.reset();
  EXPECT_FALSE(EntryInUse(folder.Get(), id));
  const UniqueFd entry(::openat(folder.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(ReadRunEntry(entry.Get(), id, read));
  EXPECT_EQ(read.ended, std::optional<RunEnd>(RunEnd::Finished));
  const std::vector<std::string> ids = RunIds(folder.Get());
  const auto at = std::find(ids.begin(), ids.end(), id);
  ASSERT_NE(at, ids.end());
  ASSERT_GE(at - ids.begin(), 2);
  EXPECT_EQ(*(at - 1), id.substr(0, 15) + "-2");
  EXPECT_EQ(*(at - 2), id.substr(0, 15));
}

// A later run reads a run's mode from the journal's head and its kept bytes
// from the tail, without reading each file's record: whatever the length of
// the texts, and only once the run has told them.
TEST(RunJournal, HeadAndTailTellTheModeAndTheKeptBytes) {
  for (const std::size_t length : {std::size_t{3}, std::size_t{20000}}) {
    SCOPED_TRACE(length);
    const test_support::StateHome state;
    RunHeader header;
    header.search = std::string(length, 's');
    header.replacement = std::string(length, 'r');
    header.all_or_nothing = true;
    std::unique_ptr<RunJournal> journal = RunJournal::Begin(header, JournalSettings{});
    const std::string id = journal->Id();
    const UniqueFd folder = OpenRunsFolder();
    const UniqueFd entry(::openat(folder.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RunEntry head;
    ASSERT_TRUE(ReadRunHeader(entry.Get(), id, head));
    EXPECT_TRUE(head.all_or_nothing);
    EXPECT_EQ(KeptBytesAtEnd(entry.Get()), std::nullopt) << "told before the run ended";
    journal->End(RunEnd::Finished);
    EXPECT_EQ(KeptBytesAtEnd(entry.Get()), std::optional<std::uint64_t>(0));
  }
}

// The runs folder is the runner's alone.
TEST(RunJournal, RunsFolderIsMadePrivate) {
  const test_support::StateHome state;
  EXPECT_FALSE(OpenRunsFolderIfAny().Valid());
  EXPECT_FALSE(Exists(state.Folder() + "/runs"));
  const UniqueFd runs = OpenRunsFolder();
  ASSERT_TRUE(runs.Valid());
  EXPECT_EQ(RunsFolderPath(), state.Folder() + "/runs");
  EXPECT_EQ(test_support::LstatOf(RunsFolderPath()).st_mode & 07777, 0700u);
  EXPECT_TRUE(OpenRunsFolderIfAny().Valid());
}

}  // namespace
}  // namespace okikae::journal
