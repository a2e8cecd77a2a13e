// The end of okikae-cli's run: until it has said it finished, a run going
// all or nothing puts back every file when its last flush of the files or
// its journal's last records fail, and says what failed and why; the pruning
// of old kept runs after it takes nothing back and is only told; a run whose
// journal cannot begin says what cannot be done with the runs folder.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <linux/magic.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "files/keep_folder.h"
#include "cli/tests/test_texts.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/ext4_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"
#include "testsupport/text_compare.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;
using test_support::PrintTo;
using test_support::SameText;
using test_support::TempDir;

// The journal's record that tells a run finished: the write that holds it is
// the journal's last.
constexpr const char* kFinishedRecord = "ended\tfinished\n";

// Three files and a state folder of their own: a plain file, one with a
// second name (rewritten in place) and another plain one.
class Scene {
 public:
  inline static const Names kListed{"a.txt", "b.txt", "c.txt"};

  Scene() {
    ::chmod(config_.Path().c_str(), 0700);
    for (const std::string& name : kListed) folder_.Write(name, Old(name));
    fs::create_hard_link(folder_ / "b.txt", folder_ / "b-too.txt");
    folder_.Write("other.txt", Old("other.txt"));
  }

  static std::string Old(const std::string& name) { return Repeated("foo " + name + " foo\n", 3); }
  static std::string New(const std::string& name) { return Repeated("b " + name + " b\r\n", 3); }

  Invocation Cli(std::vector<std::string> args, Env more = {}) const {
    Env env{{"XDG_STATE_HOME", state_.Path()}, {"XDG_CONFIG_HOME", config_.Path()}};
    env.insert(env.end(), more.begin(), more.end());
    return Invocation{std::move(args), "", "C", folder_.Path(), std::move(env)};
  }
  Invocation Replace(std::vector<std::string> options, Env more = {},
                     const Names& paths = kListed) const {
    for (const char* a : {"-s", "foo", "-r", "b"}) options.emplace_back(a);
    options.insert(options.end(), paths.begin(), paths.end());
    return Cli(std::move(options), std::move(more));
  }

  void Settings(const std::string& text) const {
    fs::create_directories(config_ / "okikae");
    test_support::WriteFile(config_ / "okikae/okikae-cli.conf", text);
  }

  // Whether every listed file holds its old content (`old`) or its new one.
  ::testing::AssertionResult AllAre(bool old) const {
    for (const std::string& name : kListed) {
      if (auto same = SameText(Read(name), old ? Old(name) : New(name)); !same) {
        return same << ": " << name << " is not " << (old ? "old" : "new");
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The kept runs as --list-runs tells them: name -> state.
  std::map<std::string, std::string> Runs() const {
    const Outcome listed = RunCli(Cli({"--list-runs"}));
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::map<std::string, std::string> runs;
    const std::vector<std::string> lines = Lines(listed.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> fields;
      for (std::size_t from = 0;;) {
        const std::size_t tab = lines[i].find('\t', from);
        fields.push_back(lines[i].substr(from, tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      if (fields.size() > 4) runs[fields[0]] = fields[4];
    }
    return runs;
  }

  std::string Read(const std::string& name) const { return folder_.Read(name); }
  // The folder as the kernel names it, as the program names it.
  std::string FolderPath() const { return fs::canonical(folder_.Path()).string(); }
  std::string StateFolder() const { return state_.Folder(); }
  std::string RunsFolder() const { return state_.RunsFolder(); }
  bool StateInMemory() const {
    struct statfs st;
    return ::statfs(state_.Path().c_str(), &st) == 0 && st.f_type == TMPFS_MAGIC;
  }

 private:
  TempDir folder_;
  test_support::StateHome state_;
  TempDir config_;
};

// How many calls named `name` the main thread makes in a run that goes well.
std::size_t MainCallsOf(const std::string& name) {
  const Scene scene;
  const TempDir log;
  const Outcome run = RunCli(scene.Replace(
      {"--all-or-nothing"}, WithFaultShim({{"OKIKAE_SHIM_LOG", log / "calls"}})));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::size_t count = 0;
  for (const std::string& line : Lines(log.Read("calls"))) count += line == "main " + name;
  return count;
}

// The failing call's settings of the fault shim, given the scene.
using FaultAt = std::function<Env(const Scene&)>;

// The first call named `name` (of `thread`'s kind, when given) from the
// write of the journal's record that the run finished on, failing with
// `error`.
FaultAt AfterTheEnd(const std::string& name, int error, const char* thread = nullptr) {
  return [=](const Scene&) {
    Env shim{{"OKIKAE_SHIM_AFTER", kFinishedRecord},
             {"OKIKAE_SHIM_ONLY", name},
             {"OKIKAE_SHIM_AT", "1"},
             {"OKIKAE_SHIM_ERRNO", std::to_string(error)}};
    if (thread) shim.emplace_back("OKIKAE_SHIM_THREAD", thread);
    return WithFaultShim(shim);
  };
}

// ---- Failures before the run said it finished -------------------------------------

struct EndFailureCase {
  const char* name;
  FaultAt fault;
  // What the message says, given the scene.
  std::function<std::vector<std::string>(const Scene&)> says;
  bool needs_a_disk = false;  // the journal is flushed only on a disk
};

// The last flush of the files: the main thread's last syncfs.
FaultAt LastFlushOfTheFiles(int error) {
  return [=](const Scene&) {
    return WithFaultShim({{"OKIKAE_SHIM_THREAD", "main"},
                          {"OKIKAE_SHIM_ONLY", "syncfs"},
                          {"OKIKAE_SHIM_AT", std::to_string(MainCallsOf("syncfs"))},
                          {"OKIKAE_SHIM_ERRNO", std::to_string(error)}});
  };
}

std::vector<std::string> TheJournal(const Scene& scene, const std::string& reason) {
  return {"okikae-cli: cannot write file '" + scene.RunsFolder() + "/", "/journal': " + reason};
}

const EndFailureCase kEndFailures[] = {
    {"LastFlushOfTheFiles", LastFlushOfTheFiles(EIO),
     [](const Scene& s) -> std::vector<std::string> {
       return {"okikae-cli: cannot flush the file system of '" + s.FolderPath() +
               "' to the disk: Input/output error\n"};
     }},
    {"JournalsLastWrite", AfterTheEnd("pwrite", ENOSPC),
     [](const Scene& s) { return TheJournal(s, "No space left on device"); }},
    {"JournalsLastFlush", AfterTheEnd("fdatasync", EIO),
     [](const Scene& s) { return TheJournal(s, "Input/output error"); }, true},
};

class BeforeTheRunFinished : public ::testing::TestWithParam<EndFailureCase> {};

// Every file goes back to its old bytes, the failure is told with what
// failed and why, the run is kept as rolled back, and the next run has
// nothing of it left to put back.
TEST_P(BeforeTheRunFinished, AFailurePutsBackEveryFileAndSaysWhatFailed) {
  const EndFailureCase& c = GetParam();
  const Scene scene;
  if (c.needs_a_disk && scene.StateInMemory()) GTEST_SKIP() << "the state folder is a tmpfs";
  const Outcome run = RunCli(scene.Replace({"--all-or-nothing"}, c.fault(scene)));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  for (const std::string& part : c.says(scene)) EXPECT_TRUE(Holds(run.err, part)) << run.err;
  EXPECT_TRUE(Holds(run.err, "okikae-cli: every file this run had rewritten was put back (3)\n"))
      << run.err;
  EXPECT_TRUE(scene.AllAre(true));
  const std::map<std::string, std::string> runs = scene.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs.begin()->second, "rolled back");

  const Outcome next = RunCli(scene.Replace({}, {}, {"other.txt"}));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_TRUE(scene.AllAre(true));
}

INSTANTIATE_TEST_SUITE_P(Failures, BeforeTheRunFinished, ::testing::ValuesIn(kEndFailures),
                         test_support::RowName());

// Each call of a run going all or nothing failed in turn: a run that exits 0
// has rewritten every file, and one that exits 1 has put back every file it
// could and counted those it could not. The notes a finished run adds (a
// pruning that failed) are no failure.
TEST(EachCallOfARunGoingAllOrNothingFails, TheRunEndsWithAllItsFilesOrNone) {
  const Scene logged;
  const TempDir log;
  // On one worker, so that each thread's calls come the same in every run.
  ASSERT_EQ(RunCli(logged.Replace({"-j", "1", "--all-or-nothing"},
                                  WithFaultShim({{"OKIKAE_SHIM_LOG", log / "calls"}})))
                .exit_code,
            0);
  std::map<std::string, int> by_thread;
  for (const std::string& line : Lines(log.Read("calls"))) {
    const std::string thread = line.substr(0, line.find(' '));
    const int at = ++by_thread[thread];
    SCOPED_TRACE(line + " (" + std::to_string(at) + ") fails");
    const Scene scene;
    const Outcome run = RunCli(scene.Replace(
        {"-j", "1", "--all-or-nothing"}, WithFaultShim({{"OKIKAE_SHIM_THREAD", thread},
                                             {"OKIKAE_SHIM_AT", std::to_string(at)},
                                             {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)}})));
    ASSERT_NE(run.exit_code, -1) << "killed by signal " << run.signal;
    if (run.exit_code == 0) {
      EXPECT_TRUE(scene.AllAre(false)) << run.err;
    } else if (!Holds(run.err, "could not be: see okikae-cli --list-runs")) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_TRUE(scene.AllAre(true)) << run.err;
    }
  }
}

// ---- The pruning after it -------------------------------------------------------------

struct PruneFailureCase {
  const char* name;
  FaultAt fault;
  std::function<std::string(const Scene&)> says;
};

const PruneFailureCase kPruneFailures[] = {
    {"RunsFolderCannotBeOpened", AfterTheEnd("open", EACCES, "main"),
     [](const Scene& s) {
       return "okikae-cli: cannot prune the kept runs in '" + s.RunsFolder() +
              "': the state folder '" + s.StateFolder() + "' cannot be used: Permission denied\n";
     }},
    {"AnOldRunCannotBeTakenOut", AfterTheEnd("renameat", EIO, "main"),
     [](const Scene& s) {
       return "okikae-cli: cannot prune the kept runs in '" + s.RunsFolder() +
              "': Input/output error\n";
     }},
};

class AfterTheRunFinished : public ::testing::TestWithParam<PruneFailureCase> {};

// A run that finished stays done when the pruning fails: its files new, its
// exit status its own, the failure told as a warning naming the runs folder
// and why; the runs are left as they were, and the run can be undone.
TEST_P(AfterTheRunFinished, APruningThatFailsIsToldAndTakesNothingBack) {
  const PruneFailureCase& c = GetParam();
  const Scene scene;
  scene.Settings("keep-runs = 1\n");
  ASSERT_EQ(RunCli(scene.Replace({}, {}, {"other.txt"})).exit_code, 0);
  const std::map<std::string, std::string> before = scene.Runs();
  ASSERT_EQ(before.size(), 1u);

  const Outcome run = RunCli(scene.Replace({"--all-or-nothing"}, c.fault(scene)));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, c.says(scene));
  EXPECT_TRUE(scene.AllAre(false));
  const std::map<std::string, std::string> after = scene.Runs();
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.count(before.begin()->first), 1u) << "the old run was pruned";
  EXPECT_EQ(after.rbegin()->second, "finished");

  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_TRUE(Holds(undone.out, "undoing run " + after.rbegin()->first)) << undone.out;
  EXPECT_TRUE(scene.AllAre(true));
}

INSTANTIATE_TEST_SUITE_P(Failures, AfterTheRunFinished, ::testing::ValuesIn(kPruneFailures),
                         test_support::RowName());

// A run kept only to go all or nothing, by a user who keeps no runs, goes
// once it finished; where it cannot, the run stays done and says so.
TEST(ARunKeptOnlyToGoAllOrNothing, ThatCannotGoIsToldAndTakesNothingBack) {
  const Scene scene;
  scene.Settings("undo = no\n");
  const Outcome run =
      RunCli(scene.Replace({"--all-or-nothing"}, AfterTheEnd("unlinkat", EIO, "main")(scene)));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("okikae-cli: cannot remove run ")) << run.err;
  EXPECT_TRUE(Holds(run.err, " from '" + scene.RunsFolder() + "': Input/output error\n")) << run.err;
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_TRUE(scene.AllAre(false));
}

// ---- A journal that cannot begin ------------------------------------------------------

struct NoJournalCase {
  const char* name;
  std::function<void(const Scene&)> spoil;
  std::function<std::string(const Scene&)> reason;
};

const NoJournalCase kNoJournal[] = {
    {"StateFolderOpenToOthers",
     [](const Scene& s) {
       fs::create_directories(s.StateFolder());
       ::chmod(s.StateFolder().c_str(), 0755);
     },
     [](const Scene& s) {
       return "the state folder '" + s.StateFolder() +
              "' is open to other users (make it yours alone: chmod 700)";
     }},
    {"RunsFolderIsAFile",
     [](const Scene& s) {
       fs::create_directories(s.StateFolder());
       ::chmod(s.StateFolder().c_str(), 0700);
       test_support::WriteFile(s.RunsFolder(), "");
     },
     [](const Scene&) { return std::string("Not a directory"); }},
};

class JournalCannotBegin : public ::testing::TestWithParam<NoJournalCase> {};

// The run goes on without a journal, and says so in the words of the runs
// folder, not of a file's save.
TEST_P(JournalCannotBegin, SaysWhatCannotBeDoneWithTheRunsFolder) {
  const NoJournalCase& c = GetParam();
  const Scene scene;
  c.spoil(scene);
  const Outcome run = RunCli(scene.Replace({}, {}, {"a.txt"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "okikae-cli: cannot keep this run for --undo in '" + scene.RunsFolder() +
                         "': " + c.reason(scene) + "\n");
  EXPECT_TRUE(SameText(scene.Read("a.txt"), Scene::New("a.txt")));
}

INSTANTIATE_TEST_SUITE_P(Spoilt, JournalCannotBegin, ::testing::ValuesIn(kNoJournal),
                         test_support::RowName());

// A run that is to go all or nothing stops before touching a file, and
// says why in the same words.
TEST_P(JournalCannotBegin, StopsARunGoingAllOrNothingSayingWhy) {
  const NoJournalCase& c = GetParam();
  const Scene scene;
  c.spoil(scene);
  const Outcome run = RunCli(scene.Replace({"--all-or-nothing"}, {}, {"a.txt"}));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "okikae-cli: cannot go all or nothing: no journal can be kept in '" +
                         scene.RunsFolder() + "': " + c.reason(scene) + "\n");
  EXPECT_TRUE(SameText(scene.Read("a.txt"), Scene::Old("a.txt")));
}


// ---- Old contents copied from another file system -----------------------------------

// Two plain files on a file system of their own, the state folder on
// another, and no keep folder to be had at its top (a file holds the name):
// each old content is copied into the run's entry, and the old file keeps a
// hidden name beside its file until the copies are flushed. An undo keeps
// what it displaces the same way.
struct CopiedOldCase {
  const char* name;
  std::vector<std::string> options;  // the run that fails, but its paths
  bool undoes;         // it takes back a run made before it
  bool files_old;      // how the files end
  std::string also;    // what else the run says on standard error
  std::string out;     // on standard output
  std::string state;   // the run as --list-runs tells it
};

const CopiedOldCase kCopiedOld[] = {
    {"AllOrNothing", {"--all-or-nothing", "-s", "foo", "-r", "b"}, false, true,
     "okikae-cli: every file this run had rewritten was put back (2)\n", "", "rolled back"},
    {"EachFileForItself", {"-s", "foo", "-r", "b"}, false, false, "", "", "failed"},
    {"Undo", {"--undo"}, true, true, "", "2 put back, 0 refused\n", "failed"},
};

class CopiesOfOldContents : public ::testing::TestWithParam<CopiedOldCase> {};

// A flush of the entry's file system that fails at the run's end is the
// run's failure, said with the entry's path and why: a run going all or
// nothing puts its files back, and no run is kept as finished.
TEST_P(CopiesOfOldContents, AFlushThatFailsAtTheEndIsTheRunsFailure) {
  OKIKAE_REQUIRE_ROOT();  // to mount the files' own file system
  const CopiedOldCase& c = GetParam();
  // A disk's: the copies of a tmpfs's files need no flush, since no power
  // loss can leave those files rewritten.
  const test_support::Ext4FileSystem files(std::size_t{16} << 20);
  if (!files.Mounted()) GTEST_SKIP() << "no ext4: " << files.WhyNot();
  files.Write(KeepFolderName(::geteuid()), "");
  const test_support::StateHome state;
  const TempDir config;
  const Names listed{"a.txt", "b.txt"};
  const auto cli = [&](std::vector<std::string> args, Env env = {}) {
    env.insert(env.end(), {{"XDG_STATE_HOME", state.Path()}, {"XDG_CONFIG_HOME", config.Path()}});
    return RunCli(Invocation{std::move(args), "", "C", files.Path(), std::move(env)});
  };
  const auto run = [&](Env env) {
    for (const std::string& name : listed) files.Write(name, Scene::Old(name));
    std::vector<std::string> replace{"-s", "foo", "-r", "b"};
    replace.insert(replace.end(), listed.begin(), listed.end());
    if (c.undoes) EXPECT_EQ(cli(replace).exit_code, 0);
    std::vector<std::string> args = c.options;
    if (!c.undoes) args.insert(args.end(), listed.begin(), listed.end());
    return cli(std::move(args), std::move(env));
  };
  // The entry's flush is the main thread's last, after the files'.
  const TempDir log;
  ASSERT_EQ(run(WithFaultShim({{"OKIKAE_SHIM_LOG", log / "calls"}})).exit_code, 0);
  std::size_t flushes = 0;
  for (const std::string& line : Lines(log.Read("calls"))) flushes += line == "main syncfs";
  ASSERT_EQ(flushes, 2u) << "the files' and the entry's";
  ASSERT_EQ(cli({"--forget", "all"}).exit_code, 0);

  const Outcome failed = run(WithFaultShim({{"OKIKAE_SHIM_THREAD", "main"},
                                            {"OKIKAE_SHIM_ONLY", "syncfs"},
                                            {"OKIKAE_SHIM_AT", "2"},
                                            {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)}}));
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  EXPECT_TRUE(Holds(failed.err, "okikae-cli: cannot flush the file system of '" +
                                    state.RunsFolder() + "/"))
      << failed.err;
  EXPECT_TRUE(Holds(failed.err, "' to the disk: Input/output error\n" + c.also)) << failed.err;
  EXPECT_TRUE(failed.out.ends_with(c.out)) << failed.out;
  for (const std::string& name : listed) {
    EXPECT_TRUE(SameText(files.Read(name), c.files_old ? Scene::Old(name) : Scene::New(name)))
        << name;
  }
  const std::vector<std::string> runs = Lines(cli({"--list-runs"}).out);
  ASSERT_FALSE(runs.empty());
  EXPECT_TRUE(Holds(runs.back(), "\t" + c.state + "\t")) << runs.back();
}

INSTANTIATE_TEST_SUITE_P(Ends, CopiesOfOldContents, ::testing::ValuesIn(kCopiedOld),
                         test_support::RowName());

}  // namespace
}  // namespace okikae::cli
