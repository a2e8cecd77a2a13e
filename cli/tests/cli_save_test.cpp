// okikae-cli's saves when things go wrong between two of its system calls:
// each call of a run failed in turn (with backups too), a signal at each
// call, a kill in the middle of an in-place save, two runs at once, a writer
// that locks. Files and backups must end old or new and whole, a run that
// lost anything must not exit 0, and nothing may be left beside the files.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/locale_environment.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"
#include "testsupport/named_rows.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test_support::NamesIn;
using test_support::ReadFile;
using test_support::StateHome;



// The files of one run, each kind of save once: a plain file (a new file
// takes its place), a file with two names (rewritten in place), and a link
// into a sub-folder (its target is rewritten). The file rewritten in place
// is larger than a mebibyte and shrinks, so it is written in two pieces and
// cut: a failure between them would leave it torn unless it is put back.
class Scene {
 public:
  static constexpr const char* kOld = "foo\nfoo foo\n";
  static constexpr const char* kNew = "b\r\nb b\r\n";

  Scene() {
    folder_.Write("plain.txt", kOld);
    folder_.Write("hard.txt", LargeOld());
    fs::create_hard_link((folder_ / "hard.txt"), (folder_ / "hard2.txt"));
    fs::create_directory((folder_ / "sub"));
    folder_.Write("sub/target.txt", kOld);
    fs::create_symlink("sub/target.txt", (folder_ / "link.txt"));
  }

  static std::string LargeOld() { return Repeated(kOld, 140000); }
  static std::string LargeNew() { return Repeated(kNew, 140000); }

  // One worker unless told: the fault shim numbers each kind of thread's
  // calls in order, and one worker makes them in the same order every run.
  // On several, the shim counts one file's calls (OKIKAE_SHIM_FILE).
  Invocation Run(std::vector<std::pair<std::string, std::string>> env, const char* jobs = "1") const {
    env.emplace_back("XDG_STATE_HOME", state_.Path());
    return Invocation{{"-j", jobs, "-s", "foo", "-r", "b", "plain.txt", "hard.txt", "link.txt"},
                      "", "C", folder_.Path(), std::move(env)};
  }

  // Each listed file's names as the fault shim's OKIKAE_SHIM_FILE takes
  // them: a link's calls name its target too.
  inline static const std::vector<std::string> kFileNames{"plain.txt", "hard.txt",
                                                          "link.txt:target.txt"};

  // Each file holds its old or its new content, whole; the new one only
  // when `all_new`. A kill may tear the file rewritten in place, but only
  // while the state folder holds its old content whole.
  void ExpectWhole(bool all_new) const {
    const std::vector<std::string> copies = Copies();
    const bool recoverable = copies.size() == 1 && copies[0] == LargeOld();
    for (const char* name : {"plain.txt", "hard.txt", "hard2.txt", "sub/target.txt"}) {
      const bool large = std::string(name).starts_with("hard");
      if (large && recoverable) continue;
      const std::string old = large ? LargeOld() : kOld;
      const std::string renewed = large ? LargeNew() : kNew;
      const std::string now = folder_.Read(name);
      if (all_new) {
        EXPECT_TRUE(now == renewed) << name << " is not new";
      } else {
        EXPECT_TRUE(now == old || now == renewed) << name << " is neither old nor new, "
                                                  << now.size() << " bytes";
      }
    }
    EXPECT_TRUE(fs::is_symlink((folder_ / "link.txt")));
  }

  // Whatever is beside the files.
  Names Leftovers() const {
    Names left;
    for (const std::string& name : NamesIn(folder_.Path())) {
      if (!kFiles.contains(name)) left.push_back(name);
    }
    for (const std::string& name : NamesIn((folder_ / "sub"))) {
      if (name != "target.txt") left.push_back("sub/" + name);
    }
    return left;
  }

  // The copies kept for recovery in the state folder.
  std::vector<std::string> Copies() const {
    std::vector<std::string> copies;
    for (const std::string& name : state_.Copies()) {
      copies.push_back(ReadFile(state_.Folder() + "/" + name));
    }
    return copies;
  }

  const test_support::TempDir& Folder() const { return folder_; }

 private:
  inline static const std::set<std::string> kFiles{"plain.txt", "hard.txt", "hard2.txt", "link.txt", "sub"};
  test_support::TempDir folder_;
  StateHome state_;
};

std::vector<std::pair<std::string, std::string>> Shim(std::vector<std::pair<std::string, std::string>> more) {
  return WithFaultShim(std::move(more));
}

// One call of a run: the thread that made it ("main"; "worker" for the one
// that makes files ready ahead; "closer" for those that close replaced
// files), its place among that kind of thread's calls (from 1), and its
// name. Each kind's calls come in the same order in every run; how the
// kinds interleave does not.
struct Call {
  std::string thread;
  std::size_t at;
  std::string name;
};

std::string Describe(const Call& call) {
  return call.thread + " call " + std::to_string(call.at) + " (" + call.name + ")";
}

// The journal's flushes share out the records as the files come ready, so
// how many calls its thread makes differs from run to run: a call of its
// picked past its last one never comes, and that run simply ends, done.
bool NeverCame(const Call& call, const Outcome& outcome) {
  return call.thread == "journal" && outcome.exit_code == 0;
}

// The shim's settings that pick `call` in a run.
std::vector<std::pair<std::string, std::string>> Picking(const Call& call) {
  return {{"OKIKAE_SHIM_THREAD", call.thread}, {"OKIKAE_SHIM_AT", std::to_string(call.at)}};
}

// The calls in the shim's log, each kind of thread's numbered in order.
std::vector<Call> CallsInLog(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, std::size_t> calls_by_thread;
  for (const std::string& line : Lines(log)) {
    const std::size_t space = line.find(' ');
    Call call{line.substr(0, space), 0, line.substr(space + 1)};
    call.at = ++calls_by_thread[call.thread];
    calls.push_back(std::move(call));
  }
  return calls;
}

std::size_t CountOf(const std::vector<Call>& calls, const std::string& thread) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.thread == thread; }));
}

// Settings that keep no journal: a run then removes each old file, closing
// it off the main thread, as it did before runs could be undone.
const std::string& NoJournalSettings() {
  static const test_support::TempDir config;
  static const bool written = [] {
    fs::create_directories(config / "okikae");
    test_support::WriteFile(config / "okikae/okikae-cli.conf", "undo = no\n");
    return true;
  }();
  (void)written;
  return config.Path();
}

// `env` for a run with or without its journal.
std::vector<std::pair<std::string, std::string>> Journalled(
    bool journal, std::vector<std::pair<std::string, std::string>> env) {
  if (!journal) env.emplace_back("XDG_CONFIG_HOME", NoJournalSettings());
  return env;
}

// The calls a whole run makes, each thread's in order, as the shim counted them.
std::vector<Call> CallsOfARun(bool no_tmpfile, bool journal = true) {
  const Scene scene;
  const test_support::TempDir log;
  std::vector<std::pair<std::string, std::string>> env{{"OKIKAE_SHIM_LOG", (log / "calls")}};
  if (no_tmpfile) env.emplace_back("OKIKAE_SHIM_NO_TMPFILE", "1");
  const Outcome outcome = RunCli(scene.Run(Shim(Journalled(journal, env))));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  scene.ExpectWhole(true);
  EXPECT_EQ(scene.Leftovers(), Names{});
  const std::vector<Call> calls = CallsInLog(log.Read("calls"));
  // A run of several files makes some of them ready ahead. Without a
  // journal it closes the files it replaced off the main thread; with one,
  // their records are flushed off it, and the old files, kept, cost no wait
  // to close.
  EXPECT_GT(CountOf(calls, "worker"), 0u);
  EXPECT_GT(CountOf(calls, journal ? "journal" : "closer"), 0u);
  return calls;
}

struct FaultCase {
  const char* name;
  int error;
  bool no_tmpfile;  // the file system makes no file without a name
  bool journal = true;  // the run keeps its journal
};


class EachCallFails : public ::testing::TestWithParam<FaultCase> {};

// Fails each of `calls` in turn, each in a fresh scene of type `S`, and
// checks what the run left.
template <class S>
void FailEachCall(const std::vector<Call>& calls, const FaultCase& fault) {
  for (const Call& call : calls) {
    SCOPED_TRACE(Describe(call) + " fails");
    const S scene;
    std::vector<std::pair<std::string, std::string>> env = Picking(call);
    env.emplace_back("OKIKAE_SHIM_ERRNO", std::to_string(fault.error));
    if (fault.no_tmpfile) env.emplace_back("OKIKAE_SHIM_NO_TMPFILE", "1");
    const Outcome outcome = RunCli(scene.Run(Shim(Journalled(fault.journal, env))));
    ASSERT_NE(outcome.exit_code, -1) << "killed by signal " << outcome.signal;
    scene.ExpectWhole(outcome.exit_code == 0);
    if (outcome.exit_code != 0) {
      EXPECT_TRUE(outcome.err.starts_with("okikae-cli: ")) << outcome.err;
    }
    // Only a removal that itself failed may leave a name behind; it is
    // then reported.
    if (call.name != "unlinkat") {
      EXPECT_EQ(scene.Leftovers(), Names{});
      EXPECT_EQ(scene.Copies().size(), 0u);
    } else if (!scene.Leftovers().empty() || !scene.Copies().empty()) {
      // The file was saved, or put back, but a name stayed: said, and not 0.
      EXPECT_NE(outcome.exit_code, 0);
    }
  }
}

TEST_P(EachCallFails, FilesEndOldOrNewAndAFailureNeverExitsZero) {
  const std::vector<Call> calls = CallsOfARun(GetParam().no_tmpfile, GetParam().journal);
  ASSERT_GT(calls.size(), 30u);
  FailEachCall<Scene>(calls, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EachCallFails,
    ::testing::Values(FaultCase{"IoError", EIO, false}, FaultCase{"NoSpace", ENOSPC, false},
                      FaultCase{"IoErrorWithoutNamelessFiles", EIO, true},
                      FaultCase{"IoErrorWithoutJournal", EIO, false, false},
                      FaultCase{"NoSpaceWithoutJournal", ENOSPC, false, false}),
    test_support::RowName());

// ---- The same on four workers, one file's calls at a time ----------------------

using Settings = std::vector<std::pair<std::string, std::string>>;

// The calls made for the file `names` (Scene::kFileNames) in a run on four
// workers with the shim's settings `more`, in order, as the shim logged
// them; `picked`: the call it picked (OKIKAE_SHIM_AT), if it came.
std::vector<std::string> CallsForFile(const std::string& names, Settings more,
                                      std::string* picked = nullptr) {
  const Scene scene;
  const test_support::TempDir log;
  more.emplace_back("OKIKAE_SHIM_LOG", log / "calls");
  more.emplace_back("OKIKAE_SHIM_FILE", names);
  const Outcome outcome = RunCli(scene.Run(Shim(std::move(more)), "4"));
  EXPECT_NE(outcome.exit_code, -1) << "killed by signal " << outcome.signal;
  std::vector<std::string> calls;
  for (const std::string& line : Lines(log.Read("calls"))) {
    if (line.starts_with("file ")) calls.push_back(line.substr(5));
    if (picked != nullptr && line.starts_with("failed ")) *picked = line.substr(7);
  }
  return calls;
}

// The settings that fail the `at`-th call made for the file `names`.
Settings FailingForFile(const std::string& names, std::size_t at) {
  return {{"OKIKAE_SHIM_FILE", names}, {"OKIKAE_SHIM_AT", std::to_string(at)},
          {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)}};
}

// Whichever worker makes a file ready, the calls made for it come in the
// same order: the same settings fail the same call, run after run.
TEST(EachFileCallOnFourWorkers, TheSameSettingsFailTheSameCall) {
  for (const std::string& names : Scene::kFileNames) {
    SCOPED_TRACE(names);
    const std::vector<std::string> calls = CallsForFile(names, {});
    ASSERT_GT(calls.size(), 10u);
    for (const std::size_t at : {std::size_t{1}, calls.size() / 2, calls.size()}) {
      SCOPED_TRACE("call " + std::to_string(at));
      std::string picked;
      EXPECT_EQ(CallsForFile(names, {{"OKIKAE_SHIM_AT", std::to_string(at)}}, &picked), calls)
          << "picked, not failed";
      EXPECT_EQ(picked, calls[at - 1]);
      // What follows a failure may differ; the calls up to it may not.
      const std::vector<std::string> before(calls.begin(), calls.begin() + static_cast<long>(at));
      for (int run = 0; run < 2; ++run) {
        const std::vector<std::string> failed =
            CallsForFile(names, FailingForFile(names, at), &picked);
        EXPECT_EQ(picked, calls[at - 1]) << "run " << run;
        ASSERT_GE(failed.size(), at) << "run " << run;
        EXPECT_EQ(std::vector<std::string>(failed.begin(), failed.begin() + static_cast<long>(at)),
                  before)
            << "run " << run;
      }
    }
  }
}

// Each call made for each file of a run on four workers failed in turn:
// every file old or new and whole, nothing left beside them, and a failure
// never exits 0.
TEST(EachFileCallOnFourWorkers, FailedFilesEndOldOrNewAndAFailureNeverExitsZero) {
  for (const std::string& names : Scene::kFileNames) {
    const std::vector<std::string> calls = CallsForFile(names, {});
    ASSERT_GT(calls.size(), 10u) << names;
    for (std::size_t at = 1; at <= calls.size(); ++at) {
      SCOPED_TRACE(names + " call " + std::to_string(at) + " (" + calls[at - 1] + ") fails");
      const Scene scene;
      const Outcome outcome = RunCli(scene.Run(Shim(FailingForFile(names, at)), "4"));
      ASSERT_NE(outcome.exit_code, -1) << "killed by signal " << outcome.signal;
      scene.ExpectWhole(outcome.exit_code == 0);
      if (outcome.exit_code != 0) {
        EXPECT_TRUE(outcome.err.starts_with("okikae-cli: ")) << outcome.err;
      }
      if (calls[at - 1] != "unlinkat") {
        EXPECT_EQ(scene.Leftovers(), Names{});
        EXPECT_EQ(scene.Copies().size(), 0u);
      } else if (!scene.Leftovers().empty() || !scene.Copies().empty()) {
        EXPECT_NE(outcome.exit_code, 0);
      }
    }
  }
}

// Two files, each with a backup an earlier run left beside it, which the
// run's new backups replace.
class BackupScene {
 public:
  static constexpr const char* kEarlier = "earlier backup\r\n";
  inline static const std::vector<std::string> kFiles{"a.txt", "b.txt"};

  BackupScene() {
    for (const std::string& name : kFiles) {
      folder_.Write(name, Scene::kOld);
      folder_.Write(name + ".bak", kEarlier);
    }
  }

  Invocation Run(std::vector<std::pair<std::string, std::string>> env) const {
    env.emplace_back("XDG_STATE_HOME", state_.Path());
    return Invocation{{"-j", "1", "-b", "-s", "foo", "-r", "b", "a.txt", "b.txt"}, "", "C",
                      folder_.Path(), std::move(env)};
  }

  // Every file and backup whole, old or new; a file rewritten only once
  // every backup holds its file's old content.
  void ExpectWhole(bool all_new) const {
    bool any_rewritten = false;
    bool every_backup_made = true;
    for (const std::string& name : kFiles) {
      const std::string now = folder_.Read(name);
      const std::string backup = folder_.Read(name + ".bak");
      EXPECT_TRUE(now == Scene::kOld || now == Scene::kNew) << name << ": " << now;
      EXPECT_TRUE(backup == kEarlier || backup == Scene::kOld) << name << ".bak: " << backup;
      any_rewritten |= now == Scene::kNew;
      every_backup_made &= backup == Scene::kOld;
      if (all_new) {
        EXPECT_EQ(now, Scene::kNew) << name;
      }
    }
    if (any_rewritten) {
      EXPECT_TRUE(every_backup_made);
    }
  }

  Names Leftovers() const {
    Names left;
    for (const std::string& name : NamesIn(folder_.Path())) {
      if (name != "a.txt" && name != "b.txt" && name != "a.txt.bak" && name != "b.txt.bak")
        left.push_back(name);
    }
    return left;
  }

  std::vector<std::string> Copies() const { return state_.Copies(); }
  std::string Read(const std::string& name) const { return folder_.Read(name); }

 private:
  test_support::TempDir folder_;
  StateHome state_;
};

// Backups are written as saves are: each call of a run with backups failed
// in turn leaves every file and every backup whole, the earlier backup or
// the new one, and no file rewritten unless all backups were made.
TEST_P(EachCallFails, WithBackupsFilesAndBackupsEndWhole) {
  const test_support::TempDir log;
  {
    const BackupScene scene;
    std::vector<std::pair<std::string, std::string>> env{{"OKIKAE_SHIM_LOG", log / "calls"}};
    if (GetParam().no_tmpfile) env.emplace_back("OKIKAE_SHIM_NO_TMPFILE", "1");
    const Outcome outcome = RunCli(scene.Run(Shim(Journalled(GetParam().journal, env))));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    scene.ExpectWhole(true);
  }
  const std::vector<Call> calls = CallsInLog(log.Read("calls"));
  ASSERT_GT(CountOf(calls, "closer"), 0u) << "the replaced backups are let go on their own threads";
  FailEachCall<BackupScene>(calls, GetParam());
}

struct SignalCase {
  const char* name;
  int signal;
  int shell_status;
};


class EachCallSignalled : public ::testing::TestWithParam<SignalCase> {};

// The signal may come at any call: the run stops at its next safe point,
// lets go of what it made and ends as killed by the signal.
TEST_P(EachCallSignalled, StopsWithFilesWholeAndNothingLeft) {
  const std::vector<Call> calls = CallsOfARun(false);
  for (const Call& call : calls) {
    SCOPED_TRACE("signal before " + Describe(call));
    const Scene scene;
    std::vector<std::pair<std::string, std::string>> env = Picking(call);
    env.emplace_back("OKIKAE_SHIM_SIGNAL", std::to_string(GetParam().signal));
    const Outcome outcome = RunCli(scene.Run(Shim(env)));
    if (NeverCame(call, outcome)) continue;
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_EQ(outcome.signal, GetParam().signal);
    scene.ExpectWhole(false);
    EXPECT_EQ(scene.Leftovers(), Names{});
    EXPECT_EQ(scene.Copies().size(), 0u);
  }
}

// A shell reports the run's end with the usual status.
TEST_P(EachCallSignalled, ShellSeesTheUsualStatus) {
  std::size_t main_calls = 0;
  for (const Call& call : CallsOfARun(false)) main_calls += call.thread == "main" ? 1 : 0;
  const Scene scene;
  Invocation run = scene.Run(Shim({{"OKIKAE_SHIM_THREAD", "main"},
                                   {"OKIKAE_SHIM_AT", std::to_string(main_calls / 2)},
                                   {"OKIKAE_SHIM_SIGNAL", std::to_string(GetParam().signal)}}));
  // The shell itself runs without the shim.
  for (auto& [name, value] : run.env) {
    if (name == "LD_PRELOAD") name = "OKIKAE_TEST_SHIM";
  }
  run.args.insert(run.args.begin(),
                  {"-c", "LD_PRELOAD=\"$OKIKAE_TEST_SHIM\" \"$0\" \"$@\"; echo $?", OKIKAE_CLI_BINARY});
  run.program = "/bin/sh";
  const Outcome outcome = RunCli(run);
  EXPECT_EQ(outcome.out, std::to_string(GetParam().shell_status) + "\n");
  scene.ExpectWhole(false);
}

INSTANTIATE_TEST_SUITE_P(Signals, EachCallSignalled,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130},
                                           SignalCase{"Terminate", SIGTERM, 143},
                                           SignalCase{"HangUp", SIGHUP, 129}),
                         test_support::RowName());

// The name a swap in progress may leave beside a listed file: the file's
// name, hidden and tagged.
bool IsASwapsName(const std::string& name) {
  for (const char* file : {"plain.txt", "hard.txt", "sub/target.txt"}) {
    const fs::path path(file);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : "";
    if (name.starts_with(folder + "." + path.filename().string() + ".okikae-")) return true;
  }
  return false;
}

// A kill cannot be held back. Files made without a name leave nothing when
// the process goes; a name exists only from the link to the swap, and the
// old file holds it from the swap until it is removed. The swaps are the
// main thread's: a kill while the worker makes a file ready may find the
// main thread within one swap, which leaves at most that one name.
TEST(EachCallKilled, FilesEndOldOrNewAndANameIsLeftOnlyAroundTheSwap) {
  const std::vector<Call> calls = CallsOfARun(false);
  bool named = false;
  for (const Call& call : calls) {
    SCOPED_TRACE("killed before " + Describe(call));
    const Scene scene;
    std::vector<std::pair<std::string, std::string>> env = Picking(call);
    env.emplace_back("OKIKAE_SHIM_SIGNAL", "9");
    const Outcome outcome = RunCli(scene.Run(Shim(env)));
    if (NeverCame(call, outcome)) continue;
    EXPECT_EQ(outcome.signal, SIGKILL);
    scene.ExpectWhole(false);
    const Names left = scene.Leftovers();
    if (call.thread != "main") {
      EXPECT_LE(left.size(), 1u);
      for (const std::string& name : left) EXPECT_TRUE(IsASwapsName(name)) << name;
      for (const std::string& copy : scene.Copies()) EXPECT_TRUE(copy == Scene::LargeOld());
      continue;
    }
    if (call.name == "linkat") named = true;
    if (!named) {
      EXPECT_EQ(left, Names{});
    }
    if (call.name == "unlinkat") named = false;
    // A copy made for the file rewritten in place holds its old content.
    for (const std::string& copy : scene.Copies()) EXPECT_TRUE(copy == Scene::LargeOld());
  }
}

// Killed at each call of a run that replaces earlier backups: every file
// and backup whole, no file rewritten before every backup was made, and at
// most the one hidden name of a new file or backup between its naming and
// its rename, holding whole content.
TEST(EachCallKilled, WithBackupsFilesAndBackupsEndWhole) {
  const test_support::TempDir log;
  {
    const BackupScene scene;
    const Outcome outcome = RunCli(scene.Run(Shim({{"OKIKAE_SHIM_LOG", log / "calls"}})));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  }
  const std::vector<Call> calls = CallsInLog(log.Read("calls"));
  ASSERT_GT(calls.size(), 30u);
  for (const Call& call : calls) {
    SCOPED_TRACE("killed before " + Describe(call));
    const BackupScene scene;
    std::vector<std::pair<std::string, std::string>> env = Picking(call);
    env.emplace_back("OKIKAE_SHIM_SIGNAL", "9");
    const Outcome outcome = RunCli(scene.Run(Shim(env)));
    if (NeverCame(call, outcome)) continue;
    EXPECT_EQ(outcome.signal, SIGKILL);
    scene.ExpectWhole(false);
    const Names left = scene.Leftovers();
    EXPECT_LE(left.size(), 1u);
    for (const std::string& name : left) {
      EXPECT_TRUE(name.starts_with(".") && name.find(".okikae-") != std::string::npos) << name;
      const std::string content = scene.Read(name);
      EXPECT_TRUE(content == Scene::kOld || content == Scene::kNew) << name << ": " << content;
    }
  }
}

// A large file with two names, killed after its first mebibytes were
// overwritten in place: the file is torn, and its old content is whole in
// the state folder, named after the file (its full path beside it, however
// long), from where the user puts it back. Until then every run over the
// file, by either name, is refused and names the copy.
TEST(InPlaceSave, KilledInTheMiddleLeavesACopyThatStopsLaterRuns) {
  struct Row {
    const char* name;
    std::string sub_folder;
  };
  for (const Row& row : {Row{"short path", "."}, Row{"long path", std::string(240, 'd')}}) {
    SCOPED_TRACE(row.name);
    const test_support::TempDir folder;
    const StateHome state;
    std::string old;
    for (int i = 0; i < 1 << 19; ++i) old += "foo " + std::to_string(i % 10) + "\n";
    fs::create_directories(folder / row.sub_folder);
    const std::string big = folder / (row.sub_folder + "/big.txt");
    const std::string other = folder / (row.sub_folder + "/other.txt");
    test_support::WriteFile(big, old);
    fs::create_hard_link(big, other);
    const Outcome outcome = RunCli(Invocation{
        {"-s", "foo", "-r", "bar", big}, "", "C", folder.Path(),
        Shim({{"XDG_STATE_HOME", state.Path()},
              {"OKIKAE_SHIM_ONLY", "pwrite"},
              {"OKIKAE_SHIM_THREAD", "main"},  // the write in place, not the journal's
              {"OKIKAE_SHIM_AT", "3"},
              {"OKIKAE_SHIM_SIGNAL", "9"}})});
    EXPECT_EQ(outcome.signal, SIGKILL);
    const std::string torn = ReadFile(big);
    EXPECT_TRUE(torn.starts_with("bar 0\r\n"));
    EXPECT_NE(torn, old);
    EXPECT_EQ(NamesIn(folder / row.sub_folder), (Names{"big.txt", "other.txt"}));
    const Names copies = state.Copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy_path = state.Folder() + "/" + copies.front();
    EXPECT_TRUE(ReadFile(copy_path) == old) << "the copy differs from the old content";
    EXPECT_NE(copies.front().find("big.txt"), std::string::npos);
    // The path first, for a person; then what tells the file and its cut.
    const std::string beside = ReadFile(copy_path + ".path");
    EXPECT_TRUE(beside.starts_with(fs::canonical(big).string() + "\nokikae-torn 1\n"))
        << beside.substr(0, 400);

    for (const std::string& name : {big, other}) {
      const Outcome again = RunCli(Invocation{{"-s", "foo", "-r", "bar", name}, "", "C",
                                              folder.Path(), {{"XDG_STATE_HOME", state.Path()}}});
      EXPECT_EQ(again.exit_code, 1);
      EXPECT_NE(again.err.find("was left unfinished by an earlier run; its old content is in '" +
                               copy_path + "'"),
                std::string::npos)
          << again.err;
      EXPECT_TRUE(ReadFile(big) == torn) << "a refused run changed the file";
    }
    // As the message says: write the copy back over the file, which keeps its
    // other names, and remove it; then the file is taken again.
    test_support::WriteFile(big, ReadFile(copy_path));
    EXPECT_TRUE(ReadFile(other) == old);
    fs::remove(copy_path);
    const Outcome after = RunCli(Invocation{{"-s", "foo", "-r", "bar", other}, "", "C",
                                            folder.Path(), {{"XDG_STATE_HOME", state.Path()}}});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_TRUE(ReadFile(big).starts_with("bar 0\r\n"));
  }
}

// Each removal a save in place makes failed in turn, with and without a
// journal (which moves the copy into the run rather than removing it):
// wherever the file beside the copy that names the file stays in the state
// folder without its copy, the run does not exit 0 and names it.
TEST(InPlaceSave, APathLeftBesideTheCopyIsSaid) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "with a journal" : "without one");
    std::size_t left_seen = 0;
    for (int at = 1; at <= 12; ++at) {
      SCOPED_TRACE("removal " + std::to_string(at) + " fails");
      const test_support::TempDir folder;
      const StateHome state;
      folder.Write("one.txt", "foo\n");
      fs::create_hard_link(folder / "one.txt", folder / "two.txt");
      const Outcome outcome = RunCli(Invocation{
          {"-s", "foo", "-r", "bar", "one.txt"}, "", "C", folder.Path(),
          Shim(Journalled(journal, {{"XDG_STATE_HOME", state.Path()},
                                    {"OKIKAE_SHIM_ONLY", "unlinkat"},
                                    {"OKIKAE_SHIM_THREAD", "main"},
                                    {"OKIKAE_SHIM_AT", std::to_string(at)},
                                    {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)}}))});
      const Names entries = state.Entries();
      for (const std::string& name : entries) {
        if (!name.ends_with(".path")) continue;
        // A copy that stayed is named itself, its path beside it.
        const std::string copy = name.substr(0, name.size() - 5);
        const bool alone = std::find(entries.begin(), entries.end(), copy) == entries.end();
        left_seen += alone ? 1 : 0;
        EXPECT_NE(outcome.exit_code, 0) << name << " stayed: " << outcome.err;
        EXPECT_NE(outcome.err.find(state.Folder() + "/" + (alone ? name : copy)), std::string::npos)
            << outcome.err;
      }
    }
    EXPECT_GT(left_seen, 0u) << "the file beside the copy never stayed alone";
  }
}

// ---- Other programs at the same time ----------------------------------------

pid_t Start(const Invocation& how) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(RunCli(how).exit_code == 0 ? 0 : 1);
  return child;
}

int ExitOf(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two runs over one large file started together: each either saves on top
// of the other's result or fails; never do both succeed with one lost.
TEST(TwoRunsAtOnce, NeverBothSucceedWithOneReplacementLost) {
  std::string text;
  for (int i = 0; i < 1 << 18; ++i) text += "x line\n";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const test_support::TempDir folder;
    folder.Write("a.txt", text);
    const pid_t a = Start({{"-s", "x", "-r", "xa", "a.txt"}, "", "C", folder.Path()});
    const pid_t b = Start({{"-s", "x", "-r", "xb", "a.txt"}, "", "C", folder.Path()});
    const bool a_saved = ExitOf(a) == 0;
    const bool b_saved = ExitOf(b) == 0;
    const std::string first = folder.Read("a.txt").substr(0, 10);
    if (a_saved && b_saved) {
      EXPECT_TRUE(first.starts_with("xba line\r\n") || first.starts_with("xab line\r\n")) << first;
    } else if (a_saved) {
      EXPECT_TRUE(first.starts_with("xa line\r\n")) << first;
    } else if (b_saved) {
      EXPECT_TRUE(first.starts_with("xb line\r\n")) << first;
    } else {
      EXPECT_TRUE(first.starts_with("x line\n")) << first;
    }
    EXPECT_EQ(NamesIn(folder.Path()), Names{"a.txt"});
  }
}

// How many of the lines "line 0" ... "line N-1" an appender wrote are not
// in `log`. One pass over the log: a search for each line would take hours
// for the hundreds of thousands of lines a fast appender writes.
long LinesLost(const std::string& log_text, int lines) {
  std::vector<bool> found(static_cast<std::size_t>(lines), false);
  std::istringstream log(log_text);
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("line ", 0) != 0) continue;
    const std::size_t number = std::stoul(line.substr(5));
    if (number < found.size()) found[number] = true;
  }
  return std::count(found.begin(), found.end(), false);
}

// A writer that locks the file, then appends through its name, as
// `flock FILE -c 'echo ... >> FILE'` does, while runs go over the file:
// every line it appended is there at the end.
TEST(LockingAppender, LosesNoLine) {
  const test_support::TempDir folder;
  folder.Write("log.txt", "");
  const std::string path = (folder / "log.txt");
  const std::string stop = (folder / "stop");
  const pid_t appender = ::fork();
  if (appender == 0) {
    int lines = 0;
    for (; !fs::exists(stop); ++lines) {
      const UniqueFd lock = test_support::Open(path, O_RDONLY);
      if (!lock.Valid() || ::flock(lock.Get(), LOCK_EX) != 0) ::_exit(255);
      const UniqueFd out = test_support::Open(path, O_WRONLY | O_APPEND);
      const std::string line = "line " + std::to_string(lines) + "\n";
      if (!out.Valid() || ::write(out.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::_exit(255);
      }
    }
    folder.Write("count", std::to_string(lines));
    ::_exit(0);
  }
  // Most runs meet the lock taken, or the file grown; they go on until a few
  // got through, however the machine's load spaces them.
  int saved = 0;
  for (int run = 0; run < 400 && saved < 3; ++run) {
    const Outcome outcome = RunCli({{"-s", "nothing", "-r", "x", "log.txt"}, "", "C", folder.Path()});
    if (outcome.exit_code == 0) ++saved;
  }
  folder.Write("stop", "");
  ASSERT_EQ(ExitOf(appender), 0);
  const int lines = std::stoi(folder.Read("count"));
  EXPECT_EQ(LinesLost(folder.Read("log.txt"), lines), 0)
      << "of " << lines << " lines, with " << saved << " runs saved";
  EXPECT_GT(saved, 0);
}

// A writer that appends through the file's name without any lock, a line at
// a time, while runs rewrite the file in place. As root, a write lease keeps
// it out: a run is refused while it has the file open, and while a run
// writes, its open waits. As another user (who may take no lease on the
// file), a run that sees the file grow fails rather than cut the appended
// bytes. Either way no appended line is lost.
TEST(UnlockedAppender, LosesNoLineToAnInPlaceSave) {
  OKIKAE_REQUIRE_ROOT();  // to run as another user
  for (const bool as_nobody : {false, true}) {
    SCOPED_TRACE(as_nobody ? "as another user, no lease" : "as root, with a lease");
    const test_support::TempDir folder;
    const StateHome state;
    ::chmod(folder.Path().c_str(), 0777);
    std::string text;
    for (int i = 0; i < 1 << 12; ++i) text += "old line\n";
    const std::string path = folder.Write("log.txt", text);
    ::chmod(path.c_str(), 0666);
    fs::create_hard_link(path, folder / "log2.txt");
    const std::string stop = folder / "stop";
    const pid_t appender = ::fork();
    if (appender == 0) {
      int lines = 0;
      for (; !fs::exists(stop); ++lines) {
        {
          const UniqueFd out = test_support::Open(path, O_WRONLY | O_APPEND);
          const std::string line = "line " + std::to_string(lines) + "\n";
          if (!out.Valid() ||
              ::write(out.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::_exit(255);
          }
        }
        // A pause between lines, with the file closed, as `echo >> FILE`
        // in a loop makes: a run finds the file closed now and then.
        ::usleep(20000);
      }
      folder.Write("count", std::to_string(lines));
      ::_exit(0);
    }
    int saved = 0;
    std::string said;
    for (int run = 0; run < 24; ++run) {
      std::vector<std::string> args{"-s", "old", "-r", "new", "log.txt"};
      Invocation how{args, "", "C", folder.Path(), {{"XDG_STATE_HOME", state.Path()}}};
      if (as_nobody) {
        how.program = "setpriv";
        how.args = {"--reuid=65534", "--regid=65534", "--clear-groups", OKIKAE_CLI_BINARY};
        how.args.insert(how.args.end(), args.begin(), args.end());
      }
      const Outcome outcome = RunCli(how);
      if (outcome.exit_code == 0) {
        ++saved;
      } else {
        said += outcome.err;
      }
      // A copy kept because another program wrote meanwhile is named, and
      // stops later runs until it goes.
      for (const std::string& copy : state.Copies()) {
        EXPECT_NE(said.find(copy), std::string::npos) << said;
        fs::remove(state.Folder() + "/" + copy);
        fs::remove(state.Folder() + "/" + copy + ".path");
      }
    }
    folder.Write("stop", "");
    ASSERT_EQ(ExitOf(appender), 0);
    const int lines = std::stoi(folder.Read("count"));
    EXPECT_EQ(LinesLost(folder.Read("log.txt"), lines), 0)
        << "of " << lines << " lines, with " << saved << " runs saved; " << said;
    // With a lease, runs get their turn between two appends.
    if (!as_nobody) {
      EXPECT_GT(saved, 0) << said;
    }
  }
}

}  // namespace
}  // namespace okikae::cli
