#include "run/batch_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "files/descriptor_shares.h"
#include "messages/failure_text.h"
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

// Records what the run tells, in order. It may refuse a
// loaded text or a result longer than it holds.
class RecordingObserver : public RunObserver {
 public:
  struct Outcome {
    std::string path;
    std::size_t replacements;
    bool line_breaks_changed, content_changed;
    bool operator==(const Outcome&) const = default;
  };
  void FileLoaded(const std::string& path, const Text& text) override {
    if (text.size() > largest_loaded) throw ETextTooLargeError();
    loaded.push_back(text);
    events.push_back("loaded " + path);
  }
  void TextReplaced(const Text& result) override {
    if (result.size() > largest_result) throw ETextTooLargeError();
    results.push_back(result);
  }
  void FileReplaced(const FileOutcome& o) override {
    outcomes.push_back({std::string(o.path), o.replacements, o.line_breaks_changed, o.content_changed});
    events.push_back("replaced " + std::string(o.path));
  }
  void FileSaved(const std::string& path) override {
    saved.push_back(path);
    events.push_back("saved " + path);
  }
  void FileDone(const RunProgress& p) override { progress.push_back(p); }
  void RunFinished() override { ++finished; }

  std::size_t largest_loaded = kLargestText;
  std::size_t largest_result = kLargestText;
  std::vector<std::string> loaded, results, saved, events;
  std::vector<Outcome> outcomes;
  std::vector<RunProgress> progress;
  int finished = 0;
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

// A run's request over paths in a fresh folder, and what it told.
class BatchRun : public ::testing::Test {
 protected:
  void Patterns(const Text& search, const Text& replacement) {
    search_text = search;
    replacement_text = replacement;
  }
  void List(std::initializer_list<std::string> names) {
    for (const auto& name : names) entries.push_back(dir / name);
  }
  void Run(RunMode mode = RunMode::Rewrite) {
    PathsInOrder paths(entries);
    const RunRequest request{paths, search_text, replacement_text, backups, mode, TextModel(), flow};
    RunBatchReplacement(request, observer);
  }

  TempDir dir;
  TextFlow flow = TextFlow::Whole;
  bool backups = false;
  std::vector<std::string> entries;
  Text search_text = "\r\n";
  Text replacement_text = "\r\n";
  RecordingObserver observer;
};

TEST_F(BatchRun, EmptyListFinishesAtOnceAndTouchesNothing) {
  backups = true;
  Run();
  EXPECT_EQ(observer.finished, 1);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_TRUE(observer.events.empty());
}

struct RunCase {
  const char* name;
  std::string content, search, replacement, rewritten;
  std::size_t replacements;
  bool line_breaks_changed;
  bool content_changed;
};

// Every case runs with whole texts (runs that show them) and streamed (the
// command line's): both must write the same bytes and tell the same outcome.
class SuccessfulRun : public BatchRun,
                      public ::testing::WithParamInterface<std::tuple<RunCase, TextFlow>> {
 protected:
  void SetUp() override { flow = std::get<1>(GetParam()); }
  static const RunCase& Case() { return std::get<0>(GetParam()); }
  bool Whole() const { return flow == TextFlow::Whole; }
};

TEST_P(SuccessfulRun, RewritesTheFileAndTellsEachStep) {
  const RunCase& c = Case();
  WriteFile(dir / "a.txt", c.content);
  List({"a.txt"});
  Patterns(c.search, c.replacement);
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), c.rewritten);
  EXPECT_EQ(observer.finished, 1);
  const std::string path = dir / "a.txt";
  std::vector<std::string> events{"replaced " + path, "saved " + path};
  if (Whole()) events.insert(events.begin(), "loaded " + path);
  EXPECT_EQ(observer.events, events);
  EXPECT_EQ(observer.results, Whole() ? std::vector<std::string>{c.rewritten} : std::vector<std::string>{});
  EXPECT_EQ(observer.progress.back().bytes_written, c.rewritten.size());
  EXPECT_EQ(observer.progress.back().bytes_read, c.content.size());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

std::string FlowName(TextFlow flow) { return flow == TextFlow::Whole ? "Whole" : "Streamed"; }

INSTANTIATE_TEST_SUITE_P(
    Texts, SuccessfulRun,
    ::testing::Combine(::testing::Values(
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
        ::testing::Values(TextFlow::Whole, TextFlow::Streamed)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + FlowName(std::get<1>(info.param));
    });

// A dry run tells what the run then does, and touches nothing.
TEST_P(SuccessfulRun, DryRunReportsWhatTheRunDoesAndWritesNothing) {
  const RunCase& c = Case();
  backups = true;
  WriteFile(dir / "a.txt", c.content);
  const FileState before(dir / "a.txt");
  List({"a.txt"});
  Patterns(c.search, c.replacement);
  Run(RunMode::DryRun);
  EXPECT_EQ(FileState(dir / "a.txt"), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(observer.finished, 0);
  EXPECT_TRUE(observer.saved.empty());
  EXPECT_EQ(observer.results, Whole() ? std::vector<std::string>{c.rewritten} : std::vector<std::string>{});
  const RecordingObserver::Outcome expected{dir / "a.txt", c.replacements, c.line_breaks_changed,
                                            c.content_changed};
  ASSERT_EQ(observer.outcomes, std::vector<RecordingObserver::Outcome>{expected});

  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), c.rewritten);
  ASSERT_EQ(observer.outcomes.size(), 2u);
  EXPECT_EQ(observer.outcomes[1], expected);
  EXPECT_EQ(c.content_changed, c.rewritten != c.content);
}

// The run's behaviour that holds whichever way texts flow.
class BatchRunFlows : public BatchRun, public ::testing::WithParamInterface<TextFlow> {
 protected:
  void SetUp() override { flow = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Flows, BatchRunFlows, ::testing::Values(TextFlow::Whole, TextFlow::Streamed),
                         [](const auto& info) { return FlowName(info.param); });

TEST_P(BatchRunFlows, BackupsHoldTheContentFromBeforeTheRun) {
  backups = true;
  WriteFile(dir / "a.txt", "A1");
  WriteFile(dir / "b", "A2");
  List({"a.txt", "b"});
  Patterns("A", "B");
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), "B1");
  EXPECT_EQ(ReadFile(dir / "b"), "B2");
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "A1");
  EXPECT_EQ(ReadFile(dir / "b.bak"), "A2");
  EXPECT_EQ(observer.progress.size(), 2u);
  EXPECT_EQ(observer.progress.back().files_done, 2u);
  EXPECT_EQ(observer.progress.back().files_total, 2u);
  EXPECT_EQ(observer.progress.back().bytes_written, 4u);
}

TEST_F(BatchRun, NoBackupsWithTheSwitchOff) {
  WriteFile(dir / "a.txt", "A");
  List({"a.txt"});
  Patterns("A", "B");
  Run();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

TEST_P(BatchRunFlows, SecondRunsBackupsHoldTheFirstRunsResult) {
  backups = true;
  WriteFile(dir / "a.txt", "A");
  List({"a.txt"});
  Patterns("A", "AB");
  Run();
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "AB");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "ABB");
  EXPECT_EQ(observer.finished, 2);
}

TEST_P(BatchRunFlows, FolderEntryStopsTheRunAfterTheBackupsOfAllEntries) {
  backups = true;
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
    EXPECT_EQ(messages::FixedMessageOf(e), "ファイル " + (dir / "folder") + " は開けません");
  }
  EXPECT_EQ(ReadFile(dir / "a.txt"), "B");
  EXPECT_EQ(FileState(dir / "c.txt"), c_before);
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "A");
  EXPECT_EQ(ReadFile(dir / "c.txt.bak"), "A");
  EXPECT_FALSE(Exists(dir / "folder.bak"));
  EXPECT_EQ(observer.finished, 0);
  EXPECT_EQ(observer.saved, std::vector<std::string>{dir / "a.txt"});
  EXPECT_EQ(observer.outcomes.size(), 1u);
}

TEST_P(BatchRunFlows, FirstEntryFailingTellsNothing) {
  WriteFile(dir / "b.txt", "A");
  List({"missing.txt", "b.txt"});
  Patterns("A", "B");
  EXPECT_THROW(Run(), EFOpenError);
  EXPECT_TRUE(observer.events.empty());
  EXPECT_EQ(ReadFile(dir / "b.txt"), "A");
}

TEST_P(BatchRunFlows, FailedRunThenASecondRunAppliesTheReplacementTwice) {
  WriteFile(dir / "a.txt", "A");
  List({"a.txt", "later.txt"});
  Patterns("A", "AB");
  EXPECT_THROW(Run(), EFOpenError);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "AB");
  WriteFile(dir / "later.txt", "A");
  Run();
  EXPECT_EQ(ReadFile(dir / "a.txt"), "ABB");
  EXPECT_EQ(ReadFile(dir / "later.txt"), "AB");
  EXPECT_EQ(observer.finished, 1);
}

TEST_F(BatchRun, LoadedTextTheObserverRefusesLeavesTheFileUntouched) {
  WriteFile(dir / "a.txt", "0123456789");
  const FileState before(dir / "a.txt");
  List({"a.txt"});
  observer.largest_loaded = 5;
  EXPECT_THROW(Run(), ETextTooLargeError);
  EXPECT_EQ(FileState(dir / "a.txt"), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(observer.finished, 0);
}

// A reader's lock is held throughout: had the run opened the file for
// writing, it would have failed with the create failure instead.
TEST_F(BatchRun, ResultTheObserverRefusesStopsBeforeTheFileIsOpenedForWriting) {
  WriteFile(dir / "a.txt", "aaa");
  const FileState before(dir / "a.txt");
  UniqueFd reader = test_support::Open(dir / "a.txt", O_RDONLY);
  ASSERT_EQ(::flock(reader.Get(), LOCK_SH), 0);
  List({"a.txt"});
  Patterns("a", "bb");
  observer.largest_result = 5;
  EXPECT_THROW(Run(), ETextTooLargeError);
  reader.Close();
  EXPECT_EQ(FileState(dir / "a.txt"), before);
  EXPECT_EQ(observer.loaded, std::vector<std::string>{"aaa"});
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(observer.finished, 0);
}

// The files of one folder listed together are found in the folder the
// first of them was found in: a folder renamed meanwhile, and another one,
// or a link to another one, put in its place, changes nothing of where the
// later files are saved. (A link there would otherwise send a run over
// another user's folder into any folder of the runner's.)
TEST_F(BatchRun, FolderRenamedDuringTheRunKeepsItsFiles) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link in its place" : "a folder in its place");
    const TempDir here;
    ASSERT_EQ(::mkdir((here / "d").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((here / "elsewhere").c_str(), 0755), 0);
    std::vector<std::string> listed;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      WriteFile(here / ("d/" + name), "A");
      WriteFile(here / ("elsewhere/" + name), "A");
      listed.push_back(here / ("d/" + name));
    }
    Patterns("A", "B");
    struct Mover : RecordingObserver {
      std::string folder, moved, elsewhere;
      bool link = false;
      void FileSaved(const std::string& path) override {
        RecordingObserver::FileSaved(path);
        if (saved.size() != 1) return;
        ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
        if (link) {
          ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
        } else {
          ASSERT_EQ(::rename(elsewhere.c_str(), folder.c_str()), 0);
        }
      }
    } mover;
    mover.folder = here / "d";
    mover.moved = here / "moved";
    mover.elsewhere = here / "elsewhere";
    mover.link = link;
    PathsInOrder paths(listed);
    RunBatchReplacement(RunRequest{paths, search_text, replacement_text, false, RunMode::Rewrite,
                                   TextModel(), flow},
                        mover);
    EXPECT_EQ(mover.finished, 1);
    const std::string other = link ? here / "elsewhere" : here / "d";
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      EXPECT_EQ(ReadFile(here / ("moved/" + name)), "B") << name;
      EXPECT_EQ(ReadFile(other + "/" + name), "A") << name << " in the folder put in its place";
    }
  }
}

// Another user's folder, whose files several workers make ready at once:
// its owner renames it while they are in it and puts a link to one of the
// runner's folders in its place. Every file is still saved in the folder
// the first of them was found in, and nothing of the runner's is touched.
TEST_F(BatchRun, AnotherUsersFolderRenamedWhileWorkersAreInItSendsNoSaveElsewhere) {
  OKIKAE_REQUIRE_ROOT();
  const TempDir here;
  ASSERT_EQ(::chmod(here.Path().c_str(), 0755), 0);
  const std::string home = here / "home";
  const std::string theirs = home + "/d";
  const std::string mine = here / "mine";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  std::vector<std::string> listed;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteFile(theirs + "/" + name, "A");
    ASSERT_EQ(::chown((theirs + "/" + name).c_str(), kNobody, kNobody), 0);
    WriteFile(mine + "/" + name, "A");
    listed.push_back(theirs + "/" + name);
  }
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  Patterns("A", "B");
  struct Owner : RecordingObserver {
    std::string home, mine;
    int moved = -1;
    void FileSaved(const std::string& path) override {
      RecordingObserver::FileSaved(path);
      if (saved.size() != 1) return;
      moved = RunAsNobody([&] {
        const bool renamed = ::rename((home + "/d").c_str(), (home + "/moved").c_str()) == 0;
        return renamed && ::symlink(mine.c_str(), (home + "/d").c_str()) == 0 ? 0 : 1;
      });
    }
  } owner;
  owner.home = home;
  owner.mine = mine;
  PathsInOrder paths(listed);
  RunRequest request{paths, search_text, replacement_text, false, RunMode::Rewrite, TextModel(), flow};
  request.workers = 4;
  RunBatchReplacement(request, owner);
  ASSERT_EQ(owner.moved, 0);
  EXPECT_EQ(owner.finished, 1);
  EXPECT_EQ(owner.saved.size(), listed.size());
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_EQ(ReadFile(mine + "/" + name), "A") << name << " in the runner's folder";
    EXPECT_EQ(StatOf(mine + "/" + name).st_uid, 0u) << name;
  }
  // What was saved was saved in the folder it was found in, as its owner's.
  for (const std::string& path : owner.saved) {
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(ReadFile(home + "/moved/" + name), "B") << name;
    EXPECT_EQ(StatOf(home + "/moved/" + name).st_uid, kNobody) << name;
  }
}

// A reader's lock on a file amid the list: the files before it are
// rewritten, it is loaded and told, then refused with the create failure,
// and nothing after it is touched, whoever loads it (the worker locks a file
// for its save at once, and leaves a locked one to the run).
TEST_F(BatchRun, FileUnderAReadersLockEndsTheRunAtItsSave) {
  for (int i = 0; i < 6; ++i) WriteFile(dir / ("f" + std::to_string(i) + ".txt"), "A");
  const FileState later(dir / "f4.txt");
  UniqueFd reader = test_support::Open(dir / "f3.txt", O_RDONLY);
  ASSERT_EQ(::flock(reader.Get(), LOCK_SH), 0);
  List({"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"});
  Patterns("A", "B");
  EXPECT_THROW(Run(), EFCreateError);
  reader.Close();
  for (const char* done : {"f0.txt", "f1.txt", "f2.txt"}) EXPECT_EQ(ReadFile(dir / done), "B") << done;
  EXPECT_EQ(ReadFile(dir / "f3.txt"), "A");
  EXPECT_EQ(FileState(dir / "f4.txt"), later);
  EXPECT_EQ(observer.loaded.size(), 4u);
  EXPECT_EQ(dir.Names().size(), 6u) << "nothing left beside the files";
  EXPECT_EQ(observer.finished, 0);
}

// An ordinary user (not nobody, whose ids are also the kernel's overflow
// ids) in a folder of their own: their file with its owner write bit is
// saved without asking the kernel again, with its mode and owner; one whose
// owner bit is off (only its group may write) is refused as before, and
// nothing after it is touched.
TEST_F(BatchRun, OrdinaryUsersOwnFilesAreSavedOrRefusedByTheirOwnerBits) {
  OKIKAE_REQUIRE_ROOT();
  constexpr uid_t kUser = 4242;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
  ASSERT_EQ(::chown((dir / "d").c_str(), kUser, kUser), 0);
  const std::pair<const char*, mode_t> files[] = {
      {"d/own.txt", 0640}, {"d/group_only.txt", 0460}, {"d/after.txt", 0644}};
  for (const auto& [name, mode] : files) {
    WriteFile(dir / name, "A\n");
    ASSERT_EQ(::chown((dir / name).c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);  // whatever the umask
  }
  const FileState after(dir / "d/after.txt");
  List({"d/own.txt", "d/group_only.txt", "d/after.txt"});
  Patterns("A", "B");
  const int code = test_support::RunAsUser(kUser, [&] {
    try {
      Run();
    } catch (const EFCreateError&) {
      return observer.saved.size() == 1 ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "d/own.txt"), "B\r\n");
  EXPECT_EQ(StatOf(dir / "d/own.txt").st_mode & 07777, 0640u);
  EXPECT_EQ(StatOf(dir / "d/own.txt").st_uid, kUser);
  EXPECT_EQ(StatOf(dir / "d/own.txt").st_gid, kUser);
  EXPECT_EQ(ReadFile(dir / "d/group_only.txt"), "A\n");
  EXPECT_EQ(FileState(dir / "d/after.txt"), after);
}

TEST_F(BatchRun, ReadOnlyFileFailsToSaveAfterItsTextsWereTold) {
  OKIKAE_REQUIRE_ROOT();
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteFile(dir / "a.txt", "A\n", 0644);
  WriteFile(dir / "ro.txt", "xA\n", 0444);
  for (const char* name : {"a.txt", "ro.txt"}) {
    ASSERT_EQ(::chown((dir / name).c_str(), kNobody, kNobody), 0);
  }
  List({"a.txt", "ro.txt"});
  Patterns("A", "B");
  backups = true;
  const int code = RunAsNobody([&] {
    try {
      Run();
    } catch (const EFCreateError& e) {
      if (messages::FixedMessageOf(e) != "ファイル " + (dir / "ro.txt") + " を作成できません") return 2;
      if (observer.loaded.back() != "xA\r\n") return 3;
      if (observer.results.back() != "xB\r\n") return 4;
      return observer.finished == 0 ? 0 : 5;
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
  backups = true;
  const int code = test_support::RunAsNobodyFailingWith<EBackupError>(dir / "a.txt.bak", [&] { Run(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "A");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// With whole texts the result is made before the save and told; streamed,
// the new file is written as it is made, and the full disk stops it first.
TEST_P(BatchRunFlows, FullDiskKeepsTheFile) {
  OKIKAE_REQUIRE_ROOT();
  test_support::SmallFileSystem disk(256 * 1024);
  const std::string b_text(2000, 'a');
  WriteFile(disk / "a.txt", "a");
  WriteFile(disk / "b.txt", b_text);
  disk.FillUp("filler", 8192);  // room for a's result, not for b's
  entries = {disk / "a.txt", disk / "b.txt"};
  Patterns("a", "bbbbbbbbbb");
  EXPECT_THROW(Run(), EWriteError);
  EXPECT_EQ(ReadFile(disk / "a.txt"), "bbbbbbbbbb");
  EXPECT_TRUE(ReadFile(disk / "b.txt") == b_text);
  EXPECT_EQ(observer.outcomes.size(), GetParam() == TextFlow::Whole ? 2u : 1u);
  EXPECT_EQ(observer.saved, std::vector<std::string>{disk / "a.txt"});
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"a.txt", "b.txt", "filler"}));
  EXPECT_EQ(observer.finished, 0);
}

// prefix, number, suffix (built by appending: GCC 12 warns wrongly about
// literal + std::string here).
std::string Numbered(const char* prefix, int number, const char* suffix = "") {
  std::string text(prefix);
  text.append(std::to_string(number)).append(suffix);
  return text;
}

// A file of several pieces saved in place (it has a second name): streamed,
// its new content is made from the copy of the old one, since the bytes
// written overtake those still to be read.
TEST_P(BatchRunFlows, LargeFileSavedInPlaceIsWhole) {
  const test_support::StateHome state;
  std::string text, expected;
  for (int i = 0; i < 150000; ++i) {
    const std::string line = Numbered("line ", i, i % 3 == 0 ? " foo\n" : " bar\r\n");
    text += line;
    expected += Numbered("line ", i, i % 3 == 0 ? " barbaz\r\n" : " bar\r\n");
  }
  WriteFile(dir / "a.txt", text);
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  const ino_t inode = StatOf(dir / "a.txt").st_ino;
  List({"a.txt"});
  Patterns("foo\r\n", "barbaz\r\n");
  Run();
  EXPECT_TRUE(ReadFile(dir / "b.txt") == expected);
  EXPECT_EQ(StatOf(dir / "a.txt").st_ino, inode);
  EXPECT_EQ(observer.outcomes.at(0).replacements, 50000u);
  EXPECT_EQ(state.Entries(), std::vector<std::string>{});
}

// Many files, so that the next ones are made ready while each is put in
// place: the observer still hears of every file's steps in list order, as a
// run of one file after another tells them.
TEST_P(BatchRunFlows, ManyFilesAreToldAndRewrittenInListOrder) {
  std::vector<std::string> events, loaded, results;
  for (int i = 0; i < 60; ++i) {
    const std::string name = Numbered("f", 100 + i);
    WriteFile(dir / name, Numbered("A", i, "\n"));
    entries.push_back(dir / name);
    for (const char* step : {"loaded ", "replaced ", "saved "}) events.push_back(step + (dir / name));
    loaded.push_back(Numbered("A", i, "\r\n"));
    results.push_back(Numbered("B", i, "\r\n"));
  }
  Patterns("A", "B");
  Run();
  if (flow == TextFlow::Streamed) {
    std::erase_if(events, [](const std::string& e) { return e.starts_with("loaded "); });
    loaded.clear();
    results.clear();
  }
  EXPECT_EQ(observer.events, events);
  EXPECT_EQ(observer.loaded, loaded);
  EXPECT_EQ(observer.results, results);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(ReadFile(entries[i]), Numbered("B", static_cast<int>(i), "\r\n"));
    EXPECT_EQ(observer.progress.at(i).files_done, i + 1);
  }
  EXPECT_EQ(observer.finished, 1);
}

// A failure in the middle of many files ends the run there: the files before
// it rewritten, it and every later one untouched, and nothing left beside
// them of what was made ready for the later ones.
TEST_P(BatchRunFlows, FailureAmidManyFilesLeavesTheLaterOnesUntouched) {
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
    entries.push_back(dir / name);
    if (i >= 12) later.emplace_back(dir / name);
  }
  Patterns("A", "B");
  EXPECT_THROW(Run(), EFReadError);
  for (int i = 0; i < 40; ++i) {
    if (i < 12) {
      EXPECT_EQ(ReadFile(entries[i]), "B\r\n") << i;
    } else {
      EXPECT_TRUE(FileState(entries[i]) == later[i - 12]) << i;
    }
  }
  EXPECT_EQ(dir.Names(), names);
  EXPECT_EQ(observer.progress.size(), 12u);
  EXPECT_EQ(observer.finished, 0);
}

// The same file listed twice, by the same name or by another of its names,
// is loaded and saved twice, whichever way it is saved: nothing of the first
// save is held when the second comes.
struct TwiceCase {
  const char* name;
  std::vector<std::string> entries;
};

class SameFileTwice : public BatchRun,
                      public ::testing::WithParamInterface<std::tuple<TwiceCase, TextFlow>> {
 protected:
  void SetUp() override { flow = std::get<1>(GetParam()); }
};

TEST_P(SameFileTwice, GetsTheReplacementTwice) {
  const test_support::StateHome state;
  WriteFile(dir / "h1", "A");
  ASSERT_EQ(::link((dir / "h1").c_str(), (dir / "h2").c_str()), 0);
  WriteFile(dir / "s1", "A");
  ASSERT_EQ(::symlink("s1", (dir / "s2").c_str()), 0);
  for (const std::string& entry : std::get<0>(GetParam()).entries) entries.push_back(dir / entry);
  Patterns("A", "AB");
  Run();
  EXPECT_EQ(ReadFile(dir / "h1"), "ABB");
  EXPECT_EQ(ReadFile(dir / "h2"), "ABB");
  EXPECT_EQ(ReadFile(dir / "s1"), "ABB");
  EXPECT_EQ(observer.finished, 1);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"h1", "h2", "s1", "s2"}));
  EXPECT_EQ(state.Entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SameFileTwice,
    ::testing::Combine(::testing::Values(TwiceCase{"HardLinkedFirst", {"h1", "h1", "s1", "s1"}},
                                         TwiceCase{"HardLinkedLast", {"s1", "s1", "h1", "h1"}},
                                         TwiceCase{"ByEachOfItsNames", {"h1", "h2", "s2", "s1"}},
                                         TwiceCase{"Interleaved", {"h2", "s1", "h1", "s2"}}),
                       ::testing::Values(TextFlow::Whole, TextFlow::Streamed)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + FlowName(std::get<1>(info.param));
    });


// A list read as the run goes, which tells how far it was read; it may fail
// to be read on from some entry, or have no entry ready before it is asked
// for, as a list that comes through a pipe.
class ReadOnDemand : public PathSequence {
 public:
  explicit ReadOnDemand(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::optional<std::string> Next() override {
    if (fails_at && read == *fails_at) throw EFReadError("list", EFReadError::Reason::ShortRead, EIO);
    if (read == paths_.size()) return std::nullopt;
    return paths_[read++];
  }
  bool NextIsReady() override { return ready_ahead; }
  std::size_t read = 0;
  std::optional<std::size_t> fails_at;
  bool ready_ahead = true;

 private:
  std::vector<std::string> paths_;
};

// How far the list had been read each time a file was done.
class ReadAtEachFile : public RecordingObserver {
 public:
  explicit ReadAtEachFile(const ReadOnDemand& list) : list_(list) {}
  void FileDone(const RunProgress& p) override {
    RecordingObserver::FileDone(p);
    read_when_done.push_back(list_.read);
  }
  std::vector<std::size_t> read_when_done;

 private:
  const ReadOnDemand& list_;
};

struct ListReadCase {
  const char* name;
  RunMode mode;
  bool backups;
  // The most of a list of `count` read by the time entry `index` is done.
  std::size_t (*most_read)(std::size_t index, std::size_t count);
  bool total_known;
};

class ListReadAsTheRunGoes : public BatchRun,
                             public ::testing::WithParamInterface<std::tuple<ListReadCase, TextFlow>> {
 protected:
  // Files f0... each holding "A".
  std::vector<std::string> Files(std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) paths.push_back(dir.Write("f" + std::to_string(i), "A"));
    return paths;
  }
  void RunOver(ReadOnDemand& list, RunObserver& told) {
    const ListReadCase& c = std::get<0>(GetParam());
    const RunRequest request{list, "A", "B", c.backups, c.mode, TextModel(), std::get<1>(GetParam())};
    RunBatchReplacement(request, told);
  }
};

// Without backups the run holds no more of the list than the workers may go
// ahead; backups need every entry before the first rewrite.
TEST_P(ListReadAsTheRunGoes, ReadsNoFurtherThanItNeeds) {
  const ListReadCase& c = std::get<0>(GetParam());
  const std::size_t count = 3 * SharesOfOpenFileLimit().files_ahead + 5;
  const std::vector<std::string> paths = Files(count);
  ReadOnDemand list(paths);
  ReadAtEachFile told(list);
  RunOver(list, told);
  ASSERT_EQ(told.read_when_done.size(), count);
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_LE(told.read_when_done[i], c.most_read(i, count)) << "entry " << i;
  EXPECT_EQ(told.progress.back().files_done, count);
  EXPECT_EQ(told.progress.back().files_total,
            c.total_known ? std::optional<std::size_t>(count) : std::nullopt);
  const std::string content = c.mode == RunMode::DryRun ? "A" : "B";
  for (const std::string& path : paths) EXPECT_EQ(ReadFile(path), content) << path;
}

// A list that has nothing ready beyond the entry at hand holds up no file:
// each is worked on as its path comes (backups still wait for them all).
TEST_P(ListReadAsTheRunGoes, WaitsForNoEntryBeyondTheOneAtHand) {
  const ListReadCase& c = std::get<0>(GetParam());
  const std::size_t count = 5;
  const std::vector<std::string> paths = Files(count);
  ReadOnDemand list(paths);
  list.ready_ahead = false;
  ReadAtEachFile told(list);
  RunOver(list, told);
  ASSERT_EQ(told.read_when_done.size(), count);
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_EQ(told.read_when_done[i], c.backups ? count : i + 1) << "entry " << i;
}

// A list that cannot be read on ends the run where the run meets it: every
// entry before it is done (without backups; with them, none is).
TEST_P(ListReadAsTheRunGoes, AListThatFailsEndsTheRunWhereItFailed) {
  const ListReadCase& c = std::get<0>(GetParam());
  const std::size_t count = 2 * SharesOfOpenFileLimit().files_ahead + 3;
  const std::vector<std::string> paths = Files(count + 4);
  ReadOnDemand list(paths);
  list.fails_at = count;
  ReadAtEachFile told(list);
  EXPECT_THROW(RunOver(list, told), EFReadError);
  EXPECT_EQ(told.progress.size(), c.backups ? 0u : count);
  EXPECT_EQ(told.finished, 0);
  const bool rewritten = c.mode == RunMode::Rewrite && !c.backups;
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(ReadFile(paths[i]), rewritten && i < count ? "B" : "A") << "entry " << i;
  EXPECT_FALSE(Exists(paths[0] + ".bak"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ListReadAsTheRunGoes,
    ::testing::Combine(
        ::testing::Values(
            ListReadCase{"Rewrite", RunMode::Rewrite, false,
                         [](std::size_t i, std::size_t) {
                           return i + SharesOfOpenFileLimit().files_ahead;
                         },
                         false},
            // A dry run's files are made ready ahead as a real run's are.
            ListReadCase{"DryRun", RunMode::DryRun, false,
                         [](std::size_t i, std::size_t) {
                           return i + SharesOfOpenFileLimit().files_ahead;
                         },
                         false},
            ListReadCase{"WithBackups", RunMode::Rewrite, true,
                         [](std::size_t, std::size_t count) { return count; }, true}),
        ::testing::Values(TextFlow::Whole, TextFlow::Streamed)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + FlowName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace okikae
