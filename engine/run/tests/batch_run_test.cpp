#include "run/batch_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"
#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::Exists;
using test_support::kNobody;
using test_support::ReadFile;
using test_support::RunAsNobody;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

class FakeSwitch : public BackupSwitch {
 public:
  bool IsChecked() const override { return checked; }
  bool checked = false;
};

class FakeList : public FileList {
 public:
  std::size_t Count() const override { return entries.size(); }
  std::string EntryAt(std::size_t index) const override { return entries.at(index); }
  std::vector<std::string> entries;
};

class FakeCompletionBox : public CompletionBox {
 public:
  void Show(std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

class RecordingProgress : public RunProgress {
 public:
  void FileDone(std::size_t done, std::size_t total, std::uint64_t bytes) override {
    calls.push_back({done, total, bytes});
  }
  struct Call {
    std::size_t done, total;
    std::uint64_t bytes;
  };
  std::vector<Call> calls;
};

class RecordingReport : public RunReport {
 public:
  struct Outcome {
    std::string path;
    std::size_t replacements;
    bool line_breaks_changed, content_changed;
    bool operator==(const Outcome&) const = default;
  };
  void FileReplaced(const FileOutcome& o) override {
    outcomes.push_back({std::string(o.path), o.replacements, o.line_breaks_changed, o.content_changed});
  }
  std::vector<Outcome> outcomes;
};

// What "untouched" means for a file: same bytes, same inode, same times.
struct FileState {
  explicit FileState(const std::string& path)
      : content(ReadFile(path)), inode(StatOf(path).st_ino), mtime(StatOf(path).st_mtim) {}
  bool operator==(const FileState& o) const {
    return content == o.content && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
  std::string content;
  ino_t inode;
  timespec mtime;
};

// The window as the run sees it: each box starts with one line break, as at
// start-up, and the list holds paths in a fresh folder.
class BatchRun : public ::testing::Test {
 protected:
  void Patterns(const Text& search, const Text& replacement) {
    ASSERT_TRUE(search_box.SetText(search));
    ASSERT_TRUE(replacement_box.SetText(replacement));
  }
  void List(std::initializer_list<std::string> names) {
    for (const auto& name : names) list.entries.push_back(dir / name);
  }
  void Run(RunMode mode = RunMode::Rewrite) {
    RunWindow window{backup_switch, list, search_box, replacement_box, before_box,
                     after_box,     done, &progress,  &report};
    RunBatchReplacement(window, mode);
  }

  TempDir dir;
  FakeSwitch backup_switch;
  FakeList list;
  TextBox search_box{"\r\n"};
  TextBox replacement_box{"\r\n"};
  TextBox before_box{"\r\n"};
  TextBox after_box{"\r\n"};
  FakeCompletionBox done;
  RecordingProgress progress;
  RecordingReport report;
};

const std::vector<std::string> kFinished{"Finished!"};

TEST_F(BatchRun, EmptyListFinishesAtOnceAndTouchesNothing) {
  backup_switch.checked = true;
  search_box.SetSelection(0, 1);
  Run();
  EXPECT_EQ(done.shown, kFinished);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(search_box.SelectionLength(), 1u);
  EXPECT_EQ(before_box.WholeText(), "\r\n");
  EXPECT_EQ(after_box.WholeText(), "\r\n");
}

struct RunCase {
  const char* name;
  std::string content, search, replacement, rewritten;
  std::size_t replacements;
  bool line_breaks_changed;
  bool content_changed;
};

class SuccessfulRun : public BatchRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(SuccessfulRun, RewritesTheFileAndEmptiesBothBoxes) {
  const RunCase& c = GetParam();
  WriteFile(dir / "a.txt", c.content);
  List({"a.txt"});
  Patterns(c.search, c.replacement);
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), c.rewritten);
  EXPECT_EQ(done.shown, kFinished);
  EXPECT_EQ(before_box.WholeText(), "");
  EXPECT_EQ(after_box.WholeText(), "");
  EXPECT_EQ(search_box.SelectedText(), c.search);
  EXPECT_EQ(replacement_box.SelectedText(), c.replacement);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SuccessfulRun,
    ::testing::Values(
        RunCase{"EveryOccurrence", "A b A\n", "A", "B", "B b B\r\n", 2, true, true},
        RunCase{"EmptySearchOnlyMakesLineBreaksCrLf", "x\ny\rz", "", "Q", "x\r\ny\r\nz", 0,
                true, true},
        RunCase{"SearchFoundNowhere", "abc\n", "zzz", "q", "abc\r\n", 0, true, true},
        RunCase{"LineBreakBelongsToTheSearch", "word\nword word\n", "word\r\n", "W\r\n",
                "W\r\nword W\r\n", 2, true, true},
        RunCase{"ResultLongerThanTheText", "aaa", "a", "bbbb", "bbbbbbbbbbbb", 3, false, true},
        RunCase{"EmptyFile", "", "a", "b", "", 0, false, false},
        RunCase{"EmptyReplacement", "a-b-c", "-", "", "abc", 2, false, true},
        RunCase{"CrLfAlreadyAndNoMatch", "x\r\ny", "z", "q", "x\r\ny", 0, false, false},
        RunCase{"ReplacedByItself", "aXa", "a", "a", "aXa", 2, false, false}),
    test_support::RowName());

// A dry run tells what the run then does, and touches nothing.
TEST_P(SuccessfulRun, DryRunReportsWhatTheRunDoesAndWritesNothing) {
  const RunCase& c = GetParam();
  backup_switch.checked = true;
  WriteFile(dir / "a.txt", c.content);
  const FileState before(dir / "a.txt");
  List({"a.txt"});
  Patterns(c.search, c.replacement);
  Run(RunMode::DryRun);
  EXPECT_EQ(FileState(dir / "a.txt"), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(done.shown.empty());
  const RecordingReport::Outcome expected{dir / "a.txt", c.replacements, c.line_breaks_changed,
                                          c.content_changed};
  ASSERT_EQ(report.outcomes, std::vector<RecordingReport::Outcome>{expected});

  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), c.rewritten);
  ASSERT_EQ(report.outcomes.size(), 2u);
  EXPECT_EQ(report.outcomes[1], expected);
  EXPECT_EQ(c.content_changed, c.rewritten != c.content);
}

TEST_F(BatchRun, BackupsHoldTheContentFromBeforeTheRun) {
  backup_switch.checked = true;
  WriteFile(dir / "a.txt", "A1");
  WriteFile(dir / "b", "A2");
  List({"a.txt", "b"});
  Patterns("A", "B");
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), "B1");
  EXPECT_EQ(ReadFile(dir / "b"), "B2");
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "A1");
  EXPECT_EQ(ReadFile(dir / "b.bak"), "A2");
  EXPECT_EQ(progress.calls.size(), 2u);
  EXPECT_EQ(progress.calls.back().done, 2u);
  EXPECT_EQ(progress.calls.back().total, 2u);
  EXPECT_EQ(progress.calls.back().bytes, 4u);
}

TEST_F(BatchRun, NoBackupsWithTheSwitchOff) {
  WriteFile(dir / "a.txt", "A");
  List({"a.txt"});
  Patterns("A", "B");
  Run();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(BatchRun, SecondRunsBackupsHoldTheFirstRunsResult) {
  backup_switch.checked = true;
  WriteFile(dir / "a.txt", "A");
  List({"a.txt"});
  Patterns("A", "AB");
  Run();
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "AB");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "ABB");
  EXPECT_EQ(done.shown.size(), 2u);
}

TEST_F(BatchRun, FolderEntryStopsTheRunAfterTheBackupsOfAllEntries) {
  backup_switch.checked = true;
  WriteFile(dir / "a.txt", "A");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  WriteFile(dir / "c.txt", "A");
  const FileState c_before(dir / "c.txt");
  List({"a.txt", "folder", "c.txt"});
  Patterns("A", "B");
  try {
    Run();
    FAIL() << "no failure";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + (dir / "folder") + " は開けません");
  }
  EXPECT_EQ(ReadFile(dir / "a.txt"), "B");
  EXPECT_EQ(FileState(dir / "c.txt"), c_before);
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "A");
  EXPECT_EQ(ReadFile(dir / "c.txt.bak"), "A");
  EXPECT_FALSE(Exists(dir / "folder.bak"));
  EXPECT_TRUE(done.shown.empty());
  EXPECT_EQ(before_box.WholeText(), "");
  EXPECT_EQ(after_box.WholeText(), "");
}

TEST_F(BatchRun, FirstEntryFailingLeavesBoxesAndSelectionAsTheyWere) {
  WriteFile(dir / "b.txt", "A");
  List({"missing.txt", "b.txt"});
  Patterns("A", "B");
  search_box.SetSelection(0, 0);
  EXPECT_THROW(Run(), EFOpenError);
  EXPECT_EQ(search_box.SelectionLength(), 0u);
  EXPECT_EQ(before_box.WholeText(), "\r\n");
  EXPECT_EQ(after_box.WholeText(), "\r\n");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "A");
}

TEST_F(BatchRun, FailedRunThenASecondRunAppliesTheReplacementTwice) {
  WriteFile(dir / "a.txt", "A");
  List({"a.txt", "later.txt"});
  Patterns("A", "AB");
  EXPECT_THROW(Run(), EFOpenError);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "AB");
  WriteFile(dir / "later.txt", "A");
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), "ABB");
  EXPECT_EQ(ReadFile(dir / "later.txt"), "AB");
  EXPECT_EQ(done.shown, kFinished);
}

TEST_F(BatchRun, TextTooLargeForTheBeforeBoxLeavesTheFileUntouched) {
  WriteFile(dir / "a.txt", "0123456789");
  const FileState before(dir / "a.txt");
  List({"a.txt"});
  before_box.SetCapacity(5);
  EXPECT_THROW(Run(), EBoxCapacityError);
  EXPECT_EQ(FileState(dir / "a.txt"), before);
  EXPECT_TRUE(done.shown.empty());
}

// A reader's lock is held throughout: had the run opened the file for
// writing, it would have failed with the create failure instead.
TEST_F(BatchRun, ResultTooLargeForTheAfterBoxStopsBeforeTheFileIsOpenedForWriting) {
  WriteFile(dir / "a.txt", "aaa");
  const FileState before(dir / "a.txt");
  UniqueFd reader = test_support::Open(dir / "a.txt", O_RDONLY);
  ASSERT_EQ(::flock(reader.Get(), LOCK_SH), 0);
  List({"a.txt"});
  Patterns("a", "bb");
  after_box.SetCapacity(5);
  EXPECT_THROW(Run(), EBoxCapacityError);
  reader.Close();
  EXPECT_EQ(FileState(dir / "a.txt"), before);
  EXPECT_EQ(before_box.WholeText(), "aaa");
  EXPECT_TRUE(done.shown.empty());
}

TEST_F(BatchRun, ReadOnlyFileFailsToSaveAndBothBoxesShowItsTexts) {
  OKIKAE_REQUIRE_ROOT();
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteFile(dir / "a.txt", "A\n", 0644);
  WriteFile(dir / "ro.txt", "xA\n", 0444);
  for (const char* name : {"a.txt", "ro.txt"}) {
    ASSERT_EQ(::chown((dir / name).c_str(), kNobody, kNobody), 0);
  }
  List({"a.txt", "ro.txt"});
  Patterns("A", "B");
  backup_switch.checked = true;
  const int code = RunAsNobody([&] {
    try {
      Run();
    } catch (const EFCreateError& e) {
      if (e.Message() != "ファイル " + (dir / "ro.txt") + " を作成できません") return 2;
      if (before_box.WholeText() != "xA\r\n") return 3;
      if (after_box.WholeText() != "xB\r\n") return 4;
      return done.shown.empty() ? 0 : 5;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "B\r\n");
  EXPECT_EQ(ReadFile(dir / "ro.txt"), "xA\n");
  EXPECT_EQ(ReadFile(dir / "ro.txt.bak"), "xA\n");
}

// The user asked for backups: one that cannot be made ends the run before
// any file is rewritten.
TEST_F(BatchRun, BackupThatCannotBeMadeStopsTheRunBeforeAnyRewrite) {
  OKIKAE_REQUIRE_ROOT();
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // nobody may not add files
  WriteFile(dir / "a.txt", "A", 0666);
  WriteFile(dir / "b.txt", "A", 0666);
  List({"a.txt", "b.txt"});
  Patterns("A", "B");
  backup_switch.checked = true;
  const int code = test_support::RunAsNobodyFailingWith<EBackupError>(dir / "a.txt.bak", [&] { Run(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "A");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(BatchRun, FullDiskKeepsTheFileAndBothBoxesShowItsTexts) {
  OKIKAE_REQUIRE_ROOT();
  test_support::SmallFileSystem disk(256 * 1024);
  const std::string b_text(2000, 'a');
  WriteFile(disk / "a.txt", "a");
  WriteFile(disk / "b.txt", b_text);
  disk.FillUp("filler", 8192);  // room for a's result, not for b's
  list.entries = {disk / "a.txt", disk / "b.txt"};
  Patterns("a", "bbbbbbbbbb");
  EXPECT_THROW(Run(), EWriteError);
  EXPECT_EQ(ReadFile(disk / "a.txt"), "bbbbbbbbbb");
  EXPECT_TRUE(ReadFile(disk / "b.txt") == b_text);
  EXPECT_TRUE(before_box.WholeText() == b_text);
  EXPECT_EQ(after_box.WholeText().size(), 20000u);
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"a.txt", "b.txt", "filler"}));
  EXPECT_TRUE(done.shown.empty());
}

// prefix, number, suffix (built by appending: GCC 12 warns wrongly about
// literal + std::string here).
std::string Numbered(const char* prefix, int number, const char* suffix = "") {
  std::string text(prefix);
  text.append(std::to_string(number)).append(suffix);
  return text;
}

// Shows what a box held each time its text changed, and whether the box was
// redrawn (repaint) after each load.
class TextLog : public TextBoxListener {
 public:
  explicit TextLog(const TextBox& box) : box_(box) {}
  void TextChanged() override { texts.push_back(box_.WholeText()); }
  void SelectionChanged() override {}
  void RepaintRequested() override { texts.push_back("<repaint>"); }
  std::vector<std::string> texts;

 private:
  const TextBox& box_;
};

// Many files, so that the next ones are made ready while each is put in
// place: the boxes still show every file's texts in list order, as a run
// of one file after another shows them.
TEST_F(BatchRun, ManyFilesAreShownAndRewrittenInListOrder) {
  TextLog before_log(before_box), after_log(after_box);
  before_box.SetListener(&before_log);
  after_box.SetListener(&after_log);
  std::vector<std::string> before_texts, after_texts;
  for (int i = 0; i < 60; ++i) {
    const std::string name = Numbered("f", 100 + i);
    WriteFile(dir / name, Numbered("A", i, "\n"));
    list.entries.push_back(dir / name);
    for (const std::string& shown : {Numbered("A", i, "\r\n"), std::string("<repaint>"), std::string()})
      before_texts.push_back(shown);
    for (const std::string& shown : {Numbered("B", i, "\r\n"), std::string()}) after_texts.push_back(shown);
  }
  Patterns("A", "B");
  Run();
  before_box.SetListener(nullptr);
  after_box.SetListener(nullptr);
  EXPECT_EQ(before_log.texts, before_texts);
  EXPECT_EQ(after_log.texts, after_texts);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    EXPECT_EQ(ReadFile(list.entries[i]), Numbered("B", static_cast<int>(i), "\r\n"));
    EXPECT_EQ(progress.calls.at(i).done, i + 1);
  }
  EXPECT_EQ(done.shown, kFinished);
}

// A failure in the middle of many files ends the run there: the files before
// it rewritten, it and every later one untouched, and nothing left beside
// them of what was made ready for the later ones.
TEST_F(BatchRun, FailureAmidManyFilesLeavesTheLaterOnesUntouched) {
  std::vector<FileState> later;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    const std::string name = Numbered("f", 100 + i);
    names.push_back(name);
    if (i == 12) {
      WriteFile(dir / name, std::string("A\0", 2));  // refused by the load
    } else {
      WriteFile(dir / name, "A\n");
    }
    list.entries.push_back(dir / name);
    if (i >= 12) later.emplace_back(dir / name);
  }
  Patterns("A", "B");
  EXPECT_THROW(Run(), EFReadError);
  for (int i = 0; i < 40; ++i) {
    if (i < 12) {
      EXPECT_EQ(ReadFile(list.entries[i]), "B\r\n") << i;
    } else {
      EXPECT_TRUE(FileState(list.entries[i]) == later[i - 12]) << i;
    }
  }
  EXPECT_EQ(dir.Names(), names);
  EXPECT_EQ(progress.calls.size(), 12u);
  EXPECT_TRUE(done.shown.empty());
}

// The same file listed twice, by the same name or by another of its names,
// is loaded and saved twice, whichever way it is saved: nothing of the first
// save is held when the second comes.
struct TwiceCase {
  const char* name;
  std::vector<std::string> entries;
};

class SameFileTwice : public BatchRun, public ::testing::WithParamInterface<TwiceCase> {};

TEST_P(SameFileTwice, GetsTheReplacementTwice) {
  const test_support::StateHome state;
  WriteFile(dir / "h1", "A");
  ASSERT_EQ(::link((dir / "h1").c_str(), (dir / "h2").c_str()), 0);
  WriteFile(dir / "s1", "A");
  ASSERT_EQ(::symlink("s1", (dir / "s2").c_str()), 0);
  for (const std::string& entry : GetParam().entries) list.entries.push_back(dir / entry);
  Patterns("A", "AB");
  Run();
  EXPECT_EQ(ReadFile(dir / "h1"), "ABB");
  EXPECT_EQ(ReadFile(dir / "h2"), "ABB");
  EXPECT_EQ(ReadFile(dir / "s1"), "ABB");
  EXPECT_EQ(done.shown, kFinished);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"h1", "h2", "s1", "s2"}));
  EXPECT_EQ(state.Entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SameFileTwice,
    ::testing::Values(TwiceCase{"HardLinkedFirst", {"h1", "h1", "s1", "s1"}},
                      TwiceCase{"HardLinkedLast", {"s1", "s1", "h1", "h1"}},
                      TwiceCase{"ByEachOfItsNames", {"h1", "h2", "s2", "s1"}},
                      TwiceCase{"Interleaved", {"h2", "s1", "h1", "s2"}}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
