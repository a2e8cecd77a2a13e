#include "run/undo_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "files/keep_folder.h"
#include "journal/journal_line.h"
#include "journal/run_entry.h"
#include "journal/run_journal.h"
#include "journal/runs_folder.h"
#include "run/batch_run.h"
#include "testsupport/locale_environment.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using journal::JournalFile;
using journal::JournalSettings;
using journal::Kept;
using journal::RunEntry;
using journal::RunHeader;
using journal::RunJournal;
using test_support::Exists;
using test_support::PrintTo;
using test_support::ReadFile;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

using Names = std::vector<std::string>;

// The path the kernel gives `name` in `folder`: what a journal records.
std::string Full(const std::string& folder, const std::string& name) {
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real) == nullptr) return folder + "/" + name;
  return std::string(real) + "/" + name;
}

// What an undo told, in order.
class UndoRecorder : public UndoObserver {
 public:
  struct Refusal {
    FailureKind kind;
    std::string path;
    Why why;
    std::string other;
  };
  void RunChosen(const RunEntry& entry) override { chosen.push_back(entry.id); }
  void FileRestored(const std::string& path) override { restored.push_back(path); }
  void FileRefused(const std::exception& why) override {
    const auto* failure = dynamic_cast<const Exception*>(&why);
    if (!failure) {
      ADD_FAILURE() << "refused with something else than a failure: " << why.what();
      return;
    }
    refused.push_back({failure->Kind(), failure->Path(), failure->Reason(), failure->Other()});
  }
  std::vector<std::string> RefusedPaths() const {
    std::vector<std::string> paths;
    for (const Refusal& r : refused) paths.push_back(r.path);
    return paths;
  }

  Names chosen, restored;
  std::vector<Refusal> refused;
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A file's bytes, inode and mode, to compare before and after.
struct Seen {
  std::string bytes;
  ino_t inode;
  mode_t mode;
};

Seen SeenOf(const std::string& path) {
  const struct stat st = StatOf(path);
  return {ReadFile(path), st.st_ino, st.st_mode & 07777};
}

// A failure as a test tells it: its kind, paths, reason and error number.
std::string Told(const Exception& failure) {
  return std::string(failure.what()) + " " + failure.Path() + " errno " +
         std::to_string(failure.ErrorNumber()) + " why " +
         std::to_string(static_cast<int>(failure.Reason())) + " " + failure.Other();
}

// A run's header and its streamed request over `paths`, with its journal.
RunHeader HeaderOf(const Text& search, const Text& replacement, bool all_or_nothing = false) {
  RunHeader header;
  header.search = search;
  header.replacement = replacement;
  header.all_or_nothing = all_or_nothing;
  return header;
}

RunRequest StreamedRun(PathSequence& paths, const Text& search, const Text& replacement,
                       RunJournal* journal, bool all_or_nothing = false) {
  return RunRequest{paths,       search,   replacement,        false, RunMode::Rewrite,
                    TextModel(), TextFlow::Streamed, journal, all_or_nothing};
}

// Runs, undoes and reads journals with the state folder in a fresh folder.
class Undo : public ::testing::Test {
 protected:
  // A real run over `paths` with a journal, streamed, ended as the command
  // line ends a run that went through. Returns its id.
  std::string RunOver(const Names& paths, const Text& search, const Text& replacement,
                      const JournalSettings& settings = {}, std::size_t run_workers = 0) {
    std::unique_ptr<RunJournal> journal = RunJournal::Begin(HeaderOf(search, replacement), settings);
    PathsInOrder list(paths);
    RunRequest request = StreamedRun(list, search, replacement, journal.get());
    request.workers = run_workers;
    RunObserver quiet;
    try {
      RunBatchReplacement(request, quiet);
    } catch (const Exception& failure) {
      ADD_FAILURE() << "the run failed: " << Told(failure);
      throw;
    }
    not_kept = journal->NotKept();
    journal->End(journal::RunEnd::Finished);
    return journal->Id();
  }

  UndoTotals UndoOf(const std::string& id, UndoRecorder& seen, RunMode mode = RunMode::Rewrite,
                    RunJournal* own = nullptr) {
    UndoRequest request;
    request.run = id;
    request.mode = mode;
    request.journal = own;
    request.workers = workers;
    return UndoRun(request, seen);
  }

  // The run entry `id` as its journal tells it now.
  RunEntry Entry(const std::string& id) {
    const UniqueFd runs = journal::OpenRunsFolder();
    const UniqueFd entry(::openat(runs.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RunEntry read;
    EXPECT_TRUE(entry.Valid() && journal::ReadRunEntry(entry.Get(), id, read)) << id;
    return read;
  }

  std::string JournalText(const std::string& id) const {
    return ReadFile(state.RunsFolder() + "/" + id + "/" + std::string(journal::kJournalName));
  }

  std::string Path(const std::string& name) const { return dir / name; }
  std::string FullPath(const std::string& name) const { return Full(dir.Path(), name); }

  test_support::StateHome state;
  TempDir dir;
  std::vector<JournalFile> not_kept;
  std::size_t workers = 1;  // that make the files ready for an undo or a rollback
};

// How many workers make the files ready: one, as an undo always did, or
// several, which must change nothing that is seen.
struct WorkerCount {
  const char* name;
  std::size_t workers;
};
const WorkerCount kWorkerCounts[] = {{"OneWorker", 1}, {"EightWorkers", 8}};

// A row's name with its worker count's.
struct RowAndWorkersName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<Row, WorkerCount>>& info) const {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
  }
};

// ---------------------------------------------------------------- a whole run undone

// The run replaces "A" by "AB" and makes every line break CR LF.
struct FileCase {
  const char* name;
  std::string before, after;
};

const FileCase kPlainFiles[] = {
    {"plain.txt", "A line\nand A\n", "AB line\r\nand AB\r\n"},
    {"crlf.txt", "A\r\nA\r\n", "AB\r\nAB\r\n"},
    {"no-match.txt", "nothing here\n", "nothing here\r\n"},
    {"already-so.txt", "nothing\r\n", "nothing\r\n"},
    {"empty.txt", "", ""},
    {"shift-jis.txt", "\x82\xa0" "A\x83\x5c\n\x81\x5c", "\x82\xa0" "AB\x83\x5c\r\n\x81\x5c"},
    {"no-final-break.txt", "xAx", "xABx"},
    {"bare-cr.txt", "A\rA", "AB\r\nAB"},
};

// Every file of the mix, with the names it goes by and how it is listed.
class UndoMix : public Undo, public ::testing::WithParamInterface<WorkerCount> {
 protected:
  void SetUp() override {
    workers = GetParam().workers;
    for (const FileCase& f : kPlainFiles) {
      WriteFile(Path(f.name), f.before);
      listed.push_back(Path(f.name));
      expect_before[f.name] = f.before;
      expect_after[f.name] = f.after;
    }
    ASSERT_EQ(::chmod(Path("plain.txt").c_str(), 0640), 0);
    // Two names, so saved in place.
    WriteFile(Path("h1"), "A\nhard\n");
    ASSERT_EQ(::link(Path("h1").c_str(), Path("h2").c_str()), 0);
    listed.push_back(Path("h1"));
    // Listed twice: rewritten twice, renamed in each time.
    WriteFile(Path("twice.txt"), "A\n");
    listed.insert(listed.begin() + 2, Path("twice.txt"));
    listed.push_back(Path("twice.txt"));
    // Two names and listed twice: in place twice.
    WriteFile(Path("hh1"), "xA");
    ASSERT_EQ(::link(Path("hh1").c_str(), Path("hh2").c_str()), 0);
    listed.insert(listed.begin(), Path("hh1"));
    listed.push_back(Path("hh1"));
    for (const auto& [name, bytes] :
         std::map<std::string, std::pair<std::string, std::string>>{
             {"h1", {"A\nhard\n", "AB\r\nhard\r\n"}},
             {"h2", {"A\nhard\n", "AB\r\nhard\r\n"}},
             {"twice.txt", {"A\n", "ABB\r\n"}},
             {"hh1", {"xA", "xABB"}},
             {"hh2", {"xA", "xABB"}}}) {
      expect_before[name] = bytes.first;
      expect_after[name] = bytes.second;
    }
    for (const auto& [name, bytes] : expect_before) before[name] = SeenOf(Path(name));
    names = dir.Names();
  }

  // Every file holds `expected`'s bytes, and nothing else is in the folder.
  void ExpectContents(const std::map<std::string, std::string>& expected, const char* when) {
    for (const auto& [name, bytes] : expected) {
      EXPECT_EQ(ReadFile(Path(name)), bytes) << name << " " << when;
    }
    EXPECT_EQ(dir.Names(), names) << when;
    EXPECT_EQ(state.Copies(), Names{}) << when;
  }
  // The files' distinct full paths, as an undo tells them.
  Names DistinctPaths() const {
    std::set<std::string> paths;
    for (const std::string& p : listed) paths.insert(Full(dir.Path(), p.substr(p.rfind('/') + 1)));
    return Names(paths.begin(), paths.end());
  }

  Names listed, names;
  std::map<std::string, std::string> expect_before, expect_after;
  std::map<std::string, Seen> before;
};

TEST_P(UndoMix, PutsBackEveryFileByteForByte) {
  const std::string id = RunOver(listed, "A", "AB");
  ExpectContents(expect_after, "after the run");
  // In place where the file has two names, renamed in elsewhere.
  EXPECT_EQ(StatOf(Path("h1")).st_ino, before["h1"].inode);
  EXPECT_EQ(StatOf(Path("hh1")).st_ino, before["hh1"].inode);
  EXPECT_NE(StatOf(Path("crlf.txt")).st_ino, before["crlf.txt"].inode);
  EXPECT_TRUE(not_kept.empty());

  const RunEntry entry = Entry(id);
  ASSERT_EQ(entry.files.size(), listed.size());
  EXPECT_EQ(entry.ended, std::optional<journal::RunEnd>(journal::RunEnd::Finished));
  for (const JournalFile& f : entry.files) {
    EXPECT_TRUE(f.saved) << f.path;
    const bool two_names = f.path == FullPath("h1") || f.path == FullPath("hh1");
    EXPECT_EQ(f.in_place, two_names) << f.path;
    EXPECT_EQ(f.kept, two_names ? Kept::Copied : Kept::Moved) << f.path;
    EXPECT_TRUE(Exists(state.RunsFolder() + "/" + id + "/" + journal::KeptName(f.number)));
  }

  UndoRecorder seen;
  const UndoTotals totals = UndoOf(id, seen);
  EXPECT_EQ(seen.chosen, Names{id});
  EXPECT_EQ(Sorted(seen.restored), DistinctPaths());
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(totals.restored, DistinctPaths().size());
  EXPECT_EQ(totals.refused, 0u);
  ExpectContents(expect_before, "after the undo");
  // What the run kept of each file stays too: its mode, its names.
  EXPECT_EQ(SeenOf(Path("plain.txt")).mode, 0640u);
  EXPECT_EQ(StatOf(Path("h1")).st_ino, before["h1"].inode);
  EXPECT_EQ(StatOf(Path("h2")).st_ino, before["h1"].inode);
  EXPECT_EQ(StatOf(Path("hh2")).st_ino, before["hh1"].inode);
  for (const JournalFile& f : Entry(id).files) EXPECT_EQ(f.undone_by, id) << f.path;
}

// Once put back, a run has nothing left to put back: asked by name it
// refuses every file as put back already, and the newest run is sought in
// vain.
TEST_P(UndoMix, RunUndoneOnceIsNotUndoneAgain) {
  const std::string id = RunOver(listed, "A", "AB");
  ExpectContents(expect_after, "after the run");
  UndoRecorder first;
  UndoOf(id, first);
  // The files as the first undo left them, changed once more by hand: a
  // second undo must not take them back to the run's result or further.
  WriteFile(Path("crlf.txt"), "edited since");

  UndoRecorder again;
  const UndoTotals totals = UndoOf(id, again);
  EXPECT_EQ(totals.restored, 0u);
  EXPECT_EQ(Sorted(again.RefusedPaths()), DistinctPaths());
  for (const UndoRecorder::Refusal& r : again.refused) {
    EXPECT_EQ(r.why, Why::AlreadyUndone) << r.path;
    EXPECT_EQ(r.other, id) << r.path;
  }
  expect_before["crlf.txt"] = "edited since";
  ExpectContents(expect_before, "after the second undo");

  UndoRecorder newest;
  EXPECT_THROW(UndoOf("", newest), EFOpenError);
}

// A dry run tells what it would put back and changes nothing: no file, no
// name, no time, nor the run's journal; the real undo then finds all as it was.
TEST_P(UndoMix, DryRunChangesNothing) {
  const std::string id = RunOver(listed, "A", "AB");
  ExpectContents(expect_after, "after the run");
  std::map<std::string, struct stat> after;
  for (const auto& [name, bytes] : expect_after) after[name] = StatOf(Path(name));
  const std::string journal_text = JournalText(id);
  const auto runs_before = test_support::Snapshot(state.RunsFolder());

  UndoRecorder seen;
  const UndoTotals totals = UndoOf(id, seen, RunMode::DryRun);
  EXPECT_EQ(Sorted(seen.restored), DistinctPaths());
  EXPECT_EQ(totals.restored, DistinctPaths().size());
  ExpectContents(expect_after, "after the dry run");
  for (const auto& [name, st] : after) {
    const struct stat now = StatOf(Path(name));
    EXPECT_EQ(now.st_ino, st.st_ino) << name;
    EXPECT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec) << name;
    EXPECT_EQ(now.st_ctim.tv_nsec, st.st_ctim.tv_nsec) << name;
  }
  EXPECT_EQ(JournalText(id), journal_text);
  EXPECT_EQ(test_support::Snapshot(state.RunsFolder()), runs_before);

  UndoRecorder real;
  UndoOf(id, real);
  ExpectContents(expect_before, "after the undo");
}

// An undo keeps a journal of its own, and undoing it gives back the run's
// result; the newest run with files to put back is the undo itself.
TEST_P(UndoMix, UndoOfTheUndoGivesBackTheRunsResult) {
  const std::string id = RunOver(listed, "A", "AB");
  ExpectContents(expect_after, "after the run");
  std::string undo_id;
  {
    RunHeader header;
    header.undoes = id;
    std::unique_ptr<RunJournal> own = RunJournal::Begin(header, JournalSettings{});
    undo_id = own->Id();
    UndoRecorder seen;
    UndoOf(id, seen, RunMode::Rewrite, own.get());
    EXPECT_EQ(seen.RefusedPaths(), Names{});
    own->End(journal::RunEnd::Finished);
  }
  ExpectContents(expect_before, "after the undo");
  EXPECT_EQ(Entry(undo_id).undoes, id);
  EXPECT_EQ(Entry(undo_id).files.size(), DistinctPaths().size());

  UndoRecorder seen;
  UndoOf("", seen);
  EXPECT_EQ(seen.chosen, Names{undo_id});
  EXPECT_EQ(Sorted(seen.restored), DistinctPaths());
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  ExpectContents(expect_after, "after the undo of the undo");
  EXPECT_EQ(StatOf(Path("h2")).st_ino, before["h1"].inode);
}

// A run that went all or nothing rolled back by itself: every file, in
// place or renamed in, listed once or twice, gets its old content back.
TEST_P(UndoMix, RollBackPutsBackEveryFile) {
  std::unique_ptr<RunJournal> journal = RunJournal::Begin(HeaderOf("A", "AB", true), JournalSettings{});
  PathsInOrder paths(listed);
  const RunRequest request = StreamedRun(paths, "A", "AB", journal.get(), true);
  RunObserver quiet;
  RunBatchReplacement(request, quiet);
  ExpectContents(expect_after, "after the run");

  UndoRecorder seen;
  const UndoTotals totals = RollBack(*journal, seen, workers);
  EXPECT_EQ(Sorted(seen.restored), DistinctPaths());
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(totals.restored, DistinctPaths().size());
  ExpectContents(expect_before, "after the rollback");
  EXPECT_EQ(StatOf(Path("h2")).st_ino, before["h1"].inode);
  const std::string id = journal->Id();
  journal.reset();
  const RunEntry entry = Entry(id);
  EXPECT_EQ(entry.ended, std::optional<journal::RunEnd>(journal::RunEnd::RolledBack));
  for (const JournalFile& f : entry.files) EXPECT_EQ(f.undone_by, id) << f.path;
}

INSTANTIATE_TEST_SUITE_P(Workers, UndoMix, ::testing::ValuesIn(kWorkerCounts),
                         test_support::RowName());

// A file with two names listed by each of them was rewritten twice, in
// place: the undo puts back what it held before the run, whichever name it
// goes by.
TEST_F(Undo, FileListedByEachOfItsNamesGetsItsOldContentBack) {
  WriteFile(Path("n1"), "A\n");
  ASSERT_EQ(::link(Path("n1").c_str(), Path("n2").c_str()), 0);
  WriteFile(Path("other.txt"), "A");
  const std::string id = RunOver({Path("n1"), Path("other.txt"), Path("n2")}, "A", "AB");
  ASSERT_EQ(ReadFile(Path("n1")), "ABB\r\n");

  UndoRecorder seen;
  UndoOf(id, seen);
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(ReadFile(Path("n1")), "A\n");
  EXPECT_EQ(ReadFile(Path("n2")), "A\n");
  EXPECT_EQ(ReadFile(Path("other.txt")), "A");
}

// ---------------------------------------------------------------- many workers

// Two hundred files of sizes far apart, so that the workers end them in
// any order, every tenth with two names (put back in place).
class ManyFiles : public Undo {
 protected:
  void SetUp() override {
    for (int i = 0; i < 200; ++i) {
      const std::string name = "m" + std::to_string(i);
      old[name] = "A " + name + "\n" + std::string(i % 7 == 0 ? 300000 : i, 'x');
      WriteFile(Path(name), old[name]);
      if (i % 10 == 0) ASSERT_EQ(::link(Path(name).c_str(), Path(name + "-link").c_str()), 0);
      listed.push_back(Path(name));
    }
  }
  void ExpectOld() {
    // Compared whole, not printed: some are long.
    for (const auto& [name, bytes] : old) {
      EXPECT_TRUE(ReadFile(Path(name)) == bytes) << name;
      if (Exists(Path(name + "-link"))) EXPECT_TRUE(ReadFile(Path(name + "-link")) == bytes) << name;
    }
  }

  Names listed;
  std::map<std::string, std::string> old;
};

// A run on eight workers, whose files take very different times to make
// ready, still records them in list order: the undo then takes them back
// newest first, and the old files kept are numbered as listed.
TEST_F(ManyFiles, ARunOnEightWorkersRecordsItsFilesInListOrder) {
  const std::string id = RunOver(listed, "A", "B", {}, 8);
  Names recorded;
  std::size_t number = 0;
  for (const JournalFile& f : Entry(id).files) {
    recorded.push_back(f.path);
    EXPECT_EQ(f.number, ++number) << f.path;
  }
  Names expected;
  for (const std::string& path : listed) expected.push_back(FullPath(path.substr(path.rfind('/') + 1)));
  EXPECT_EQ(recorded, expected);
}

// With eight workers the observer still hears of the files, and the undo's
// journal records them, in the order the undo takes them: the file saved
// last first.
TEST_F(ManyFiles, EightWorkersKeepTheJournalsOrder) {
  const std::string id = RunOver(listed, "A", "B");
  Names expected;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    expected.push_back(FullPath(it->substr(it->rfind('/') + 1)));
  }
  RunHeader header;
  header.undoes = id;
  std::unique_ptr<RunJournal> own = RunJournal::Begin(header, JournalSettings{});
  const std::string undo_id = own->Id();
  workers = 8;
  UndoRecorder seen;
  UndoOf(id, seen, RunMode::Rewrite, own.get());
  own->End(journal::RunEnd::Finished);
  own.reset();

  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(seen.restored, expected);
  Names recorded;
  std::size_t number = 0;
  for (const JournalFile& f : Entry(undo_id).files) {
    recorded.push_back(f.path);
    EXPECT_EQ(f.number, ++number) << f.path;
    EXPECT_TRUE(f.saved) << f.path;
  }
  EXPECT_EQ(recorded, expected);
  ExpectOld();
}

// Under a limit of 32 open files an undo with eight workers, and its own
// journal, still puts every file back: the workers make no more files ready
// at once than one would.
class ManyFilesUnderALimit : public ManyFiles, public ::testing::WithParamInterface<WorkerCount> {};

TEST_P(ManyFilesUnderALimit, EveryFileGoesBackUnderALimitOfOpenFiles) {
  const std::string id = RunOver(listed, "A", "B");
  workers = GetParam().workers;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      const struct rlimit limit{32, 32};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(4);
      RunHeader header;
      header.undoes = id;
      std::unique_ptr<RunJournal> own = RunJournal::Begin(header, JournalSettings{});
      UndoRecorder seen;
      const UndoTotals totals = UndoOf(id, seen, RunMode::Rewrite, own.get());
      own->End(journal::RunEnd::Finished);
      if (totals.refused == 0 && totals.restored == listed.size()) code = 0;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: files refused, 2: the undo failed";
  ExpectOld();
  EXPECT_EQ(state.Copies(), Names{});
}

INSTANTIATE_TEST_SUITE_P(Workers, ManyFilesUnderALimit, ::testing::ValuesIn(kWorkerCounts),
                         test_support::RowName());

// ---------------------------------------------------------------- files changed since

struct ChangeCase {
  const char* name;
  const char* file;  // of a.txt (renamed in), h1 (in place), c.txt
  std::function<void(const std::string& path)> change;
  FailureKind refused_as;
};

class ChangedSince : public Undo,
                     public ::testing::WithParamInterface<std::tuple<ChangeCase, WorkerCount>> {
 protected:
  void SetUp() override { workers = std::get<1>(GetParam()).workers; }
};

TEST_P(ChangedSince, FileIsRefusedByNameAndTheOthersGoBack) {
  const ChangeCase& c = std::get<0>(GetParam());
  WriteFile(Path("a.txt"), "A a\n");
  WriteFile(Path("h1"), "A h\n");
  ASSERT_EQ(::link(Path("h1").c_str(), Path("h2").c_str()), 0);
  WriteFile(Path("c.txt"), "A c\n");
  const std::map<std::string, std::string> old{
      {"a.txt", "A a\n"}, {"h1", "A h\n"}, {"c.txt", "A c\n"}};
  const std::string id = RunOver({Path("a.txt"), Path("h1"), Path("c.txt")}, "A", "Z");
  // The file system's clock moves on in ticks: a change is made in a later
  // one than the run's write, as any change by hand is.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.change(Path(c.file));
  const bool gone = !Exists(Path(c.file));
  const std::string changed = gone ? std::string() : ReadFile(Path(c.file));

  UndoRecorder seen;
  const UndoTotals totals = UndoOf(id, seen);
  ASSERT_EQ(seen.refused.size(), 1u);
  EXPECT_EQ(seen.refused[0].path, FullPath(c.file));
  EXPECT_EQ(seen.refused[0].kind, c.refused_as);
  if (c.refused_as == FailureKind::Changed) {
    EXPECT_EQ(seen.refused[0].why, Why::ChangedSinceRun);
    EXPECT_EQ(seen.refused[0].other, id);
  }
  EXPECT_EQ(totals.refused, 1u);
  EXPECT_EQ(totals.restored, 2u);
  for (const auto& [name, bytes] : old) {
    if (name == c.file) {
      EXPECT_EQ(Exists(Path(name)), !gone);
      if (!gone) {
        EXPECT_EQ(ReadFile(Path(name)), changed) << "the change is kept";
      }
    } else {
      EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
      EXPECT_TRUE(std::count(seen.restored.begin(), seen.restored.end(), FullPath(name))) << name;
    }
  }
  // The refused file is still to be put back: it is not marked.
  for (const JournalFile& f : Entry(id).files) {
    EXPECT_EQ(f.undone_by.empty(), f.path == FullPath(c.file)) << f.path;
  }
}

void Rewrite(const std::string& path) { WriteFile(path, "written by hand\n"); }
void SameSizeOtherBytes(const std::string& path) {
  std::string bytes = ReadFile(path);
  bytes[0] = 'Q';
  const UniqueFd fd = test_support::Open(path, O_WRONLY);
  ASSERT_EQ(::pwrite(fd.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}
void Touch(const std::string& path) {
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
void ReplaceByAnother(const std::string& path) {
  const std::string bytes = ReadFile(path);
  WriteFile(path + ".new", bytes);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}
void Remove(const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }
void Append(const std::string& path) { WriteFile(path, ReadFile(path) + "more"); }

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedSince,
    ::testing::Combine(
        ::testing::Values(ChangeCase{"Rewritten", "a.txt", Rewrite, FailureKind::Changed},
                          ChangeCase{"SameSizeOtherBytes", "a.txt", SameSizeOtherBytes, FailureKind::Changed},
                          ChangeCase{"TimesSetBack", "c.txt", Touch, FailureKind::Changed},
                          ChangeCase{"ReplacedBySameBytes", "a.txt", ReplaceByAnother, FailureKind::Changed},
                          ChangeCase{"Removed", "c.txt", Remove, FailureKind::Open},
                          ChangeCase{"InPlaceFileAppendedTo", "h1", Append, FailureKind::Changed},
                          ChangeCase{"InPlaceFileSameSize", "h1", SameSizeOtherBytes, FailureKind::Changed}),
        ::testing::ValuesIn(kWorkerCounts)),
    RowAndWorkersName());

// ---------------------------------------------------------------- runs that cannot be taken

TEST_F(Undo, RunStillGoingOnIsRefusedAndNothingChanges) {
  WriteFile(Path("a.txt"), "A");
  std::unique_ptr<RunJournal> journal = RunJournal::Begin(HeaderOf("A", "B"), JournalSettings{});
  PathsInOrder list({Path("a.txt")});
  const RunRequest request = StreamedRun(list, "A", "B", journal.get());
  RunObserver quiet;
  RunBatchReplacement(request, quiet);
  const std::string text = JournalText(journal->Id());

  UndoRecorder seen;
  try {
    UndoOf(journal->Id(), seen);
    FAIL() << "a run going on was undone";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Reason(), Why::RunInUse);
    EXPECT_EQ(e.Other(), journal->Id());
  }
  EXPECT_EQ(ReadFile(Path("a.txt")), "B");
  EXPECT_EQ(JournalText(journal->Id()), text);
  // Nor is it the newest run to take back while it goes on.
  EXPECT_THROW(UndoOf("", seen), EFOpenError);
  EXPECT_TRUE(seen.restored.empty());
}

TEST_F(Undo, NoSuchRunIsRefused) {
  WriteFile(Path("a.txt"), "A");
  const std::string id = RunOver({Path("a.txt")}, "A", "B");
  for (const std::string& name : {std::string("20000101-000000"), std::string("..") , std::string("."),
                                  "../runs/" + id, "/" + id, std::string("journal")}) {
    UndoRecorder seen;
    EXPECT_THROW(UndoOf(name, seen), EFOpenError) << name;
    EXPECT_TRUE(seen.restored.empty()) << name;
  }
  EXPECT_EQ(ReadFile(Path("a.txt")), "B");
}

TEST(UndoWithoutRuns, NothingToTakeBackIsRefused) {
  const test_support::StateHome state;
  UndoRecorder seen;
  EXPECT_THROW(UndoRun(UndoRequest{}, seen), EFOpenError);
  EXPECT_EQ(FinishInterruptedRollbacks(seen), 0u);
  EXPECT_FALSE(Exists(state.RunsFolder()));
}

// ---------------------------------------------------------------- all or nothing

struct RollbackCase {
  const char* name;
  std::size_t failing_at;  // place of the failing entry in the list
  bool fifo;               // a FIFO, else a missing file
};

class AllOrNothing : public Undo, public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(AllOrNothing, FailurePutsBackEveryFileRewritten) {
  const RollbackCase& c = GetParam();
  Names list;
  std::map<std::string, Seen> old;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(Path(name), "A " + name + "\nA\n");
    list.push_back(Path(name));
  }
  // One with two names, saved in place; one listed twice.
  ASSERT_EQ(::link(Path("f1").c_str(), Path("f1-link").c_str()), 0);
  list.insert(list.begin() + 4, Path("f2"));
  const std::string failing = Path(c.fifo ? "fifo" : "missing");
  if (c.fifo) {
    ASSERT_EQ(::mkfifo(failing.c_str(), 0644), 0);
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(c.failing_at), failing);
  for (const std::string& name : dir.Names()) {
    if (name != "fifo") old[name] = SeenOf(Path(name));
  }
  const Names names = dir.Names();

  std::unique_ptr<RunJournal> journal =
      RunJournal::Begin(HeaderOf("A", "BB", true), JournalSettings{});
  PathsInOrder paths(list);
  const RunRequest request = StreamedRun(paths, "A", "BB", journal.get(), true);
  RunObserver quiet;
  try {
    RunBatchReplacement(request, quiet);
    FAIL() << "the run went through";
  } catch (const RunRolledBack& rolled_back) {
    EXPECT_EQ(rolled_back.Restored(), std::set<std::string>(list.begin(), list.begin() + c.failing_at).size());
    EXPECT_EQ(rolled_back.NotRestored(), 0u);
    try {
      std::rethrow_exception(rolled_back.Failure());
    } catch (const EFOpenError& why) {
      EXPECT_EQ(why.Path(), failing);
    }
  }
  for (const auto& [name, seen] : old) {
    EXPECT_EQ(ReadFile(Path(name)), seen.bytes) << name;
    EXPECT_EQ(SeenOf(Path(name)).mode, seen.mode) << name;
  }
  EXPECT_EQ(StatOf(Path("f1-link")).st_ino, old["f1"].inode);
  EXPECT_EQ(dir.Names(), names);
  EXPECT_EQ(state.Copies(), Names{});

  const std::string id = journal->Id();
  journal.reset();
  const RunEntry entry = Entry(id);
  EXPECT_EQ(entry.ended, std::optional<journal::RunEnd>(journal::RunEnd::RolledBack));
  EXPECT_TRUE(entry.all_or_nothing);
  std::size_t saved = 0;
  for (const JournalFile& f : entry.files) {
    if (!f.saved) continue;
    ++saved;
    EXPECT_EQ(f.undone_by, id) << f.path;
  }
  EXPECT_EQ(saved, c.failing_at);
  // Done with: nothing for a later start to finish, nor to undo.
  UndoRecorder later;
  EXPECT_EQ(FinishInterruptedRollbacks(later), 0u);
  EXPECT_THROW(UndoOf("", later), EFOpenError);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AllOrNothing,
    ::testing::Values(RollbackCase{"MissingFirst", 0, false}, RollbackCase{"MissingAmid", 3, false},
                      RollbackCase{"MissingLast", 7, false}, RollbackCase{"FifoFirst", 0, true},
                      RollbackCase{"FifoAmid", 5, true}, RollbackCase{"FifoLast", 7, true}),
    test_support::RowName());

// ---------------------------------------------------------------- killed runs

struct KillCase {
  const char* name;
  bool all_or_nothing;
  std::size_t saved_before_the_kill;
};

class KilledRun : public Undo,
                  public ::testing::WithParamInterface<std::tuple<KillCase, WorkerCount>> {
 protected:
  void SetUp() override { workers = std::get<1>(GetParam()).workers; }
};

// Ends the process, as a kill would, once the run has saved `after` files.
class KillAfter : public RunObserver {
 public:
  explicit KillAfter(std::size_t after) : after_(after) {}
  void FileSaved(const std::string&) override {
    if (++saved_ == after_) ::_exit(0);
  }

 private:
  std::size_t after_;
  std::size_t saved_ = 0;
};

TEST_P(KilledRun, AllOrNothingIsRolledBackAtTheNextStart) {
  const KillCase& c = std::get<0>(GetParam());
  Names list;
  std::map<std::string, std::string> old, rewritten;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "k" + std::to_string(i);
    old[name] = "A " + name + "\n";
    rewritten[name] = "C " + name + "\r\n";
    WriteFile(Path(name), old[name]);
    list.push_back(Path(name));
  }
  // The first saved in place.
  ASSERT_EQ(::link(Path("k0").c_str(), Path("k0-link").c_str()), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 3;  // the run went through without the kill
    try {
      std::unique_ptr<RunJournal> journal =
          RunJournal::Begin(HeaderOf("A", "C", c.all_or_nothing), JournalSettings{});
      PathsInOrder paths(list);
      const RunRequest request = StreamedRun(paths, "A", "C", journal.get(), c.all_or_nothing);
      KillAfter kill(c.saved_before_the_kill);
      RunBatchReplacement(request, kill);
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the run was not killed where it was to be";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string name = "k" + std::to_string(i);
    ASSERT_EQ(ReadFile(Path(name)), i < c.saved_before_the_kill ? rewritten[name] : old[name]) << name;
  }
  const Names ids = journal::RunIds(journal::OpenRunsFolder().Get());
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_FALSE(Entry(ids[0]).ended);

  UndoRecorder seen;
  const std::size_t finished = FinishInterruptedRollbacks(seen, workers);
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  if (c.all_or_nothing) {
    EXPECT_EQ(finished, 1u);
    EXPECT_EQ(seen.restored.size(), c.saved_before_the_kill);
    for (const auto& [name, bytes] : old) EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
    EXPECT_EQ(ReadFile(Path("k0-link")), old["k0"]);
    EXPECT_EQ(Entry(ids[0]).ended, std::optional<journal::RunEnd>(journal::RunEnd::RolledBack));
  } else {
    // A run of each file for itself stays as the kill left it, to be undone
    // when asked.
    EXPECT_EQ(finished, 0u);
    EXPECT_EQ(ReadFile(Path("k0")), rewritten["k0"]);
    UndoRecorder undo;
    UndoOf(ids[0], undo);
    EXPECT_EQ(undo.RefusedPaths(), Names{});
    for (const auto& [name, bytes] : old) EXPECT_EQ(ReadFile(Path(name)), bytes) << name;
  }
  EXPECT_EQ(dir.Names(), (Names{"k0", "k0-link", "k1", "k2", "k3"}));
  UndoRecorder again;
  EXPECT_EQ(FinishInterruptedRollbacks(again), 0u);
  EXPECT_TRUE(again.refused.empty());
  EXPECT_TRUE(again.restored.empty());
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledRun,
                         ::testing::Combine(::testing::Values(KillCase{"AfterTheFirstFile", true, 1},
                                                              KillCase{"Midway", true, 2},
                                                              KillCase{"AfterTheLastFile", true, 4},
                                                              KillCase{"EachFileForItself", false, 2}),
                                            ::testing::ValuesIn(kWorkerCounts)),
                         RowAndWorkersName());

// A journal as a killed run leaves it, written here record by record.
class HandWrittenJournal : public Undo {
 protected:
  std::string MakeEntry(const std::string& text) {
    const UniqueFd runs = journal::OpenRunsFolder();
    const std::string id = "20240101-000000";
    EXPECT_EQ(::mkdirat(runs.Get(), id.c_str(), 0700), 0);
    WriteFile(state.RunsFolder() + "/" + id + "/" + std::string(journal::kJournalName), text, 0600);
    return id;
  }
  static std::string Header() {
    using journal::RecordLine;
    return RecordLine({"okikae-run", "1"}) + RecordLine({"started", "1704067200"}) +
           RecordLine({"search", "old"}) + RecordLine({"replacement", "new"}) +
           RecordLine({"mode", "all-or-nothing"});
  }
  static std::string N(std::uint64_t n) { return std::to_string(n); }
  static std::string FileRecord(std::size_t number, const struct stat& old, const struct stat& now,
                                const std::string& path) {
    return journal::RecordLine({"file", N(number), "new", N(old.st_dev), N(old.st_ino),
                                N(now.st_dev), N(now.st_ino), N(now.st_size), path});
  }
  static std::string SavedRecord(std::size_t number, const struct stat& now) {
    return journal::RecordLine({"saved", N(number), N(now.st_dev), N(now.st_ino), N(now.st_size),
                                N(now.st_mtim.tv_sec), N(now.st_mtim.tv_nsec),
                                N(now.st_ctim.tv_sec), N(now.st_ctim.tv_nsec), "moved", ""});
  }
  // `name` holds the new content in a new file; the old one is still open
  // as `old`, for the test to put where the kill left it.
  struct stat Swap(const std::string& name, const std::string& new_content, struct stat& old) {
    old = StatOf(Path(name));
    WriteFile(Path(name + ".new"), new_content);
    EXPECT_EQ(::rename(Path(name + ".new").c_str(), Path(name).c_str()), 0);
    return StatOf(Path(name));
  }
  // "a.txt" swapped for its new content, as a kill left it: the old file
  // still beside it under the hidden name `hidden`.
  struct stat SwappedWithOldBeside(const std::string& hidden, struct stat& old) {
    WriteFile(Path("a.txt"), "old a\n");
    EXPECT_EQ(::link(Path("a.txt").c_str(), Path(hidden).c_str()), 0);
    return Swap("a.txt", "new a\r\n", old);
  }
};

// Killed between the swap and the move of the old file into the run entry:
// the old file is still beside the new one, under its hidden name.
TEST_F(HandWrittenJournal, KillBetweenTheSwapAndTheMoveIsRolledBack) {
  const std::string hidden = ".a.txt.okikae-Kq3v";
  struct stat old;
  const struct stat now = SwappedWithOldBeside(hidden, old);
  const std::string id = MakeEntry(Header() + FileRecord(1, old, now, FullPath("a.txt")));

  UndoRecorder seen;
  EXPECT_EQ(FinishInterruptedRollbacks(seen), 1u);
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(seen.restored, Names{FullPath("a.txt")});
  EXPECT_EQ(ReadFile(Path("a.txt")), "old a\n");
  EXPECT_EQ(Entry(id).ended, std::optional<journal::RunEnd>(journal::RunEnd::RolledBack));
  // Nothing of the killed run is left beside the file.
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

// A copy of the old content into a state folder on another file system that
// a power loss cut short (its size is not the old file's) is not taken: the
// old file, which keeps its name beside the file until the copies reach the
// disk, is.
TEST_F(HandWrittenJournal, CopyCutShortGivesWayToTheOldFileBesideIt) {
  const std::string hidden = ".a.txt.okikae-Zp4w";
  struct stat old;
  const struct stat now = SwappedWithOldBeside(hidden, old);
  const std::string record =
      journal::RecordLine({"file", "1", "new", N(old.st_dev), N(old.st_ino), N(now.st_dev),
                           N(now.st_ino), N(now.st_size), FullPath("a.txt"), N(old.st_size)});
  const std::string id = MakeEntry(Header() + record);
  WriteFile(state.RunsFolder() + "/" + id + "/" + journal::KeptName(1), "old", 0600);

  UndoRecorder seen;
  EXPECT_EQ(FinishInterruptedRollbacks(seen), 1u);
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(ReadFile(Path("a.txt")), "old a\n");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

// Killed in the middle of a record: the rollback's own records must read
// after it, or a later start would take the run for one still to finish.
TEST_F(HandWrittenJournal, JournalCutInARecordIsRolledBackOnce) {
  WriteFile(Path("a.txt"), "old a\n");
  WriteFile(Path("b.txt"), "old b\n");
  struct stat old;
  const struct stat now = Swap("a.txt", "new a\r\n", old);
  const std::string text = Header() + FileRecord(1, old, now, FullPath("a.txt")) + SavedRecord(1, now);
  const std::string cut = journal::RecordLine({"file", "2", "new", N(old.st_dev)});
  const std::string id = MakeEntry(text + cut.substr(0, cut.size() - 1));
  WriteFile(state.RunsFolder() + "/" + id + "/" + journal::KeptName(1), "old a\n", 0600);

  UndoRecorder seen;
  EXPECT_EQ(FinishInterruptedRollbacks(seen), 1u);
  EXPECT_EQ(seen.RefusedPaths(), Names{});
  EXPECT_EQ(ReadFile(Path("a.txt")), "old a\n");
  EXPECT_EQ(ReadFile(Path("b.txt")), "old b\n");
  const RunEntry entry = Entry(id);
  EXPECT_EQ(entry.ended, std::optional<journal::RunEnd>(journal::RunEnd::RolledBack));
  ASSERT_EQ(entry.files.size(), 1u);
  EXPECT_EQ(entry.files[0].undone_by, id);

  UndoRecorder again;
  EXPECT_EQ(FinishInterruptedRollbacks(again), 0u);
  EXPECT_EQ(again.RefusedPaths(), Names{});
}

// ---------------------------------------------------------------- another file system

// Files on a file system of their own, the state folder elsewhere, one of
// them listed twice and one with two names (rewritten in place).
class UndoElsewhere : public Undo {
 protected:
  using Files = std::map<std::string, std::pair<std::string, std::string>>;
  void SetUp() override {
    Undo::SetUp();
    if (!test_support::RunningAsRoot()) GTEST_SKIP() << "needs root, to mount a file system";
    try {
      disk.emplace(std::size_t{8} << 20);
    } catch (const std::system_error& e) {
      GTEST_SKIP() << "no file system of the test's own: " << e.what();
    }
    ASSERT_NE(StatOf(disk->Path()).st_dev, StatOf(state.Path()).st_dev);
  }
  std::string RunOverAll() {
    for (const char* name : {"a.txt", "twice.txt", "h1"}) disk->Write(name, files.at(name).first);
    EXPECT_EQ(::link((*disk / "h1").c_str(), (*disk / "h2").c_str()), 0);
    const std::string id =
        RunOver({*disk / "a.txt", *disk / "twice.txt", *disk / "h1", *disk / "twice.txt"}, "A", "AB");
    for (const auto& [name, bytes] : files) EXPECT_EQ(disk->Read(name), bytes.second) << name;
    return id;
  }
  void UndoAll(const std::string& id) {
    UndoRecorder seen;
    UndoOf(id, seen);
    EXPECT_EQ(seen.RefusedPaths(), Names{});
    EXPECT_EQ(seen.restored.size(), 3u);
    for (const auto& [name, bytes] : files) EXPECT_EQ(disk->Read(name), bytes.first) << name;
    EXPECT_EQ(StatOf(*disk / "h1").st_ino, StatOf(*disk / "h2").st_ino);
  }

  std::optional<test_support::SmallFileSystem> disk;
  const Files files{{"a.txt", {"A\n", "AB\r\n"}},
                    {"twice.txt", {"xA", "xABB"}},
                    {"h1", {"A h\n", "AB h\r\n"}},
                    {"h2", {"A h\n", "AB h\r\n"}}};
};

// Where no keep folder can be had at the file system's top (a file holds
// its name): each old content is copied into the run entry rather than
// moved, and the undo reads it from there.
TEST_F(UndoElsewhere, WithNoKeepFolderTheOldContentsAreCopied) {
  const std::string planted = KeepFolderName(::geteuid());
  disk->Write(planted, "");
  const std::string id = RunOverAll();
  // The old files waited beside theirs for the copies to reach the disk; the
  // run's end let them go.
  EXPECT_EQ(disk->Names(), (Names{planted, "a.txt", "h1", "h2", "twice.txt"}));

  const RunEntry entry = Entry(id);
  ASSERT_EQ(entry.files.size(), 4u);
  for (const JournalFile& f : entry.files) EXPECT_EQ(f.kept, Kept::Copied) << f.path;

  UndoAll(id);
  EXPECT_EQ(disk->Names(), (Names{planted, "a.txt", "h1", "h2", "twice.txt"}));
}

// With the runner's keep folder at the file system's top: each old file is
// moved into the run's folder there, and the undo reads it from there. The
// file rewritten in place has its copy in the entry, as always.
TEST_F(UndoElsewhere, TheOldFilesAreMovedIntoTheKeepFolderAtTheTop) {
  const std::string id = RunOverAll();
  const std::string keep = *disk / KeepFolderName(::geteuid());
  EXPECT_EQ(disk->Names(), (Names{KeepFolderName(::geteuid()), "a.txt", "h1", "h2", "twice.txt"}));
  const Names runs = test_support::NamesIn(keep);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].starts_with(id + "-")) << runs[0];
  EXPECT_EQ(test_support::NamesIn(keep + "/" + runs[0]), (Names{"old-1", "old-2", "old-4"}));
  EXPECT_EQ(StatOf(keep).st_mode & 07777, 0700u);
  EXPECT_EQ(StatOf(keep + "/" + runs[0]).st_mode & 07777, 0700u);

  const RunEntry entry = Entry(id);
  ASSERT_EQ(entry.files.size(), 4u);
  for (const JournalFile& f : entry.files) {
    EXPECT_EQ(f.kept, f.in_place ? Kept::Copied : Kept::Moved) << f.path;
    EXPECT_EQ(f.kept_on.empty(), f.in_place) << f.path;
  }
  UndoAll(id);
}

// Pruning removes the old files a pruned run kept at the files' own top,
// and leaves those of the runs it keeps.
TEST_F(UndoElsewhere, PruningRemovesAPrunedRunsOldFilesAtTheTop) {
  const std::string first = RunOverAll();
  const std::string second = RunOver({*disk / "a.txt"}, "AB", "ABC");
  const std::string keep = *disk / KeepFolderName(::geteuid());
  ASSERT_EQ(test_support::NamesIn(keep).size(), 2u);
  JournalSettings one_run;
  one_run.keep_runs = 1;
  const UniqueFd runs = journal::OpenRunsFolder();
  EXPECT_EQ(journal::PruneRuns(runs.Get(), one_run, second), Names{first});
  EXPECT_TRUE(journal::RemovePruned(runs.Get()));
  const Names left = test_support::NamesIn(keep);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(second + "-")) << left[0];
  EXPECT_EQ(test_support::NamesIn(keep + "/" + left[0]), Names{"old-1"});
  EXPECT_EQ(test_support::NamesIn(state.RunsFolder()), Names{second});
}

// An old file kept by a rename at its own top takes no new room, but keeps
// its blocks from being freed: the free-space floor it must not take its
// file system below is that file system's, not the state folder's.
TEST_F(UndoElsewhere, TheFreeSpaceFloorIsTheFilesOwnFileSystems) {
  const std::string big_old = std::string((std::size_t{3} << 20) - 2, 'A') + "\r\n";
  disk->Write("big.txt", big_old);
  JournalSettings settings;
  settings.free_floor_percent = 50;
  const std::string id = RunOver({*disk / "big.txt"}, "A", "b", settings);
  ASSERT_EQ(not_kept.size(), 1u);
  EXPECT_EQ(not_kept[0].not_kept_why, journal::kBelowFloor);
  const RunEntry entry = Entry(id);
  ASSERT_EQ(entry.files.size(), 1u);
  EXPECT_EQ(entry.files[0].kept, Kept::None);
  EXPECT_EQ(disk->Read("big.txt"), std::string((std::size_t{3} << 20) - 2, 'b') + "\r\n");
}

// An old content the run could not keep: the run says so, and the undo
// refuses that file by name and puts back the others.
struct NotKeptCase {
  const char* name;
  // Else the state folder is there, and the files on another file system.
  bool files_on_small_disk;
  std::size_t big;
  JournalSettings settings;
  std::string_view why;
};

JournalSettings CopyLimit(std::uint64_t bytes) {
  JournalSettings s;
  s.copy_limit = bytes;
  return s;
}

JournalSettings FreeFloor(unsigned percent) {
  JournalSettings s;
  s.free_floor_percent = percent;
  return s;
}

class OldContentNotKept : public Undo, public ::testing::WithParamInterface<NotKeptCase> {};

TEST_P(OldContentNotKept, FileIsRefusedAndTheOthersGoBack) {
  OKIKAE_REQUIRE_ROOT();
  const NotKeptCase& c = GetParam();
  std::optional<test_support::SmallFileSystem> disk;
  try {
    disk.emplace(std::size_t{8} << 20);
  } catch (const std::system_error& e) {
    GTEST_SKIP() << "no file system of the test's own: " << e.what();
  }
  std::optional<test_support::ScopedVariable> state_there;
  std::optional<test_support::SmallFileSystem> files_disk;
  if (!c.files_on_small_disk) {
    state_there.emplace("XDG_STATE_HOME", disk->Path().c_str());
    files_disk.emplace(std::size_t{16} << 20);
  }
  const std::string folder = c.files_on_small_disk ? disk->Path() : files_disk->Path();
  // A file holds the keep folder's name at the files' top: their old
  // contents are copied into the entry.
  WriteFile(folder + "/" + KeepFolderName(::geteuid()), "");
  const std::string big_old = std::string(c.big - 2, 'A') + "\r\n";
  const std::string big_new = std::string(c.big - 2, 'b') + "\r\n";
  WriteFile(folder + "/small.txt", "A\r\n");
  WriteFile(folder + "/big.txt", big_old);

  const std::string id = RunOver({folder + "/small.txt", folder + "/big.txt"}, "A", "b", c.settings);
  ASSERT_EQ(not_kept.size(), 1u);
  EXPECT_EQ(not_kept[0].path, Full(folder, "big.txt"));
  EXPECT_EQ(not_kept[0].not_kept_why, c.why);
  const RunEntry entry = Entry(id);
  ASSERT_EQ(entry.files.size(), 2u);
  EXPECT_EQ(entry.files[0].kept, Kept::Copied);
  EXPECT_EQ(entry.files[1].kept, Kept::None);
  EXPECT_EQ(entry.files[1].not_kept_why, c.why);
  EXPECT_EQ(ReadFile(folder + "/big.txt"), big_new);

  UndoRecorder seen;
  UndoOf(id, seen);
  EXPECT_EQ(seen.restored, Names{Full(folder, "small.txt")});
  ASSERT_EQ(seen.refused.size(), 1u);
  EXPECT_EQ(seen.refused[0].path, Full(folder, "big.txt"));
  EXPECT_EQ(seen.refused[0].why, Why::NotKept);
  EXPECT_EQ(seen.refused[0].other, id);
  EXPECT_EQ(ReadFile(folder + "/small.txt"), "A\r\n");
  EXPECT_TRUE(ReadFile(folder + "/big.txt") == big_new);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OldContentNotKept,
    ::testing::Values(
        NotKeptCase{"LargerThanTheCopyLimit", true, 5000, CopyLimit(4999), journal::kTooLarge},
        NotKeptCase{"BelowTheFreeSpaceFloor", false, std::size_t{5} << 20, FreeFloor(50),
                    journal::kBelowFloor}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
