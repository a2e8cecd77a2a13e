// okikae-cli's kept runs: --undo puts back every file of a run byte for
// byte (and --undo -n tells it without writing), a file changed since is
// refused by name while the others go back, an undo is undone in turn; a run
// going all or nothing puts back what it rewrote after a failure, and after
// a kill the next run does; every call of a run and of an undo failed in
// turn leaves files whole and an undo that never tears them; the runs kept,
// as the settings say, and forgotten; another user's link swapped in before
// an undo run as root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/locale_environment.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"
#include "testsupport/text_compare.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;
using test_support::NamesIn;
using test_support::ReadFile;
using test_support::SameText;
using test_support::StatOf;
using test_support::TempDir;



std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// A path as the program quotes it in what it says (the tests' paths hold no
// byte a shell would need escaped).
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// One row of --list-runs.
struct KeptRun {
  std::string id;
  std::string files;
  std::string undoable;
  std::string state;
  std::string what;
};

// The state folder and the settings of a test of its own.
class Homes {
 public:
  Homes() { ::chmod(config_.Path().c_str(), 0700); }

  Env Vars() const {
    return {{"XDG_STATE_HOME", state_.Path()}, {"XDG_CONFIG_HOME", config_.Path()}};
  }
  std::string StateFolder() const { return state_.Folder(); }
  std::string RunsFolder() const { return state_.Folder() + "/runs"; }

  void Settings(const std::string& text) const {
    fs::create_directories(config_ / "okikae");
    test_support::WriteFile(config_ / "okikae/okikae-cli.conf", text);
  }

  // Names in the state folder beside the runs: copies an unfinished save
  // left.
  Names LeftInStateFolder() const {
    Names left;
    for (const std::string& name : state_.Entries()) {
      if (name != "runs") left.push_back(name);
    }
    return left;
  }

  // The run entries on the disk, pruned ones that are not removed yet too.
  Names EntriesOnDisk() const {
    return fs::exists(RunsFolder()) ? NamesIn(RunsFolder()) : Names{};
  }

 private:
  test_support::StateHome state_;
  TempDir config_;
};

// The files of a run, each kind of save: a plain file (a new file takes its
// place), a file of more than a mebibyte with a second name (rewritten in
// place, and cut, as it shrinks) and another plain one. Each holds text of
// its own, so that a file given another's old content shows.
class Scene {
 public:
  inline static const Names kListed{"plain.txt", "linked.txt", "last.txt"};
  static constexpr const char* kSecondName = "linked-too.txt";

  Scene() {
    for (const std::string& name : kListed) folder_.Write(name, Old(name));
    fs::create_hard_link(folder_ / "linked.txt", folder_ / kSecondName);
    folder_.Write("other.txt", Old("other.txt"));
    full_ = fs::canonical(folder_.Path()).string();
  }

  static int LinesOf(const std::string& name) { return name == "linked.txt" ? 150000 : 3; }
  static std::string Old(const std::string& name) {
    return Repeated("foo " + name + " foo\n", LinesOf(name));
  }
  static std::string New(const std::string& name) {
    return Repeated("b " + name + " b\r\n", LinesOf(name));
  }

  // okikae-cli in the scene's folder with the test's own homes.
  Invocation Cli(std::vector<std::string> args, Env more = {}) const {
    Env env = homes_.Vars();
    env.insert(env.end(), more.begin(), more.end());
    return Invocation{std::move(args), "", "C", folder_.Path(), std::move(env)};
  }
  // The run over `paths` (the listed files unless given), `options` first.
  Invocation Replace(std::vector<std::string> options = {}, Env more = {},
                     std::optional<Names> paths = std::nullopt) const {
    std::vector<std::string> args = std::move(options);
    for (const char* a : {"-s", "foo", "-r", "b"}) args.emplace_back(a);
    const Names& listed = paths ? *paths : kListed;
    args.insert(args.end(), listed.begin(), listed.end());
    return Cli(std::move(args), std::move(more));
  }

  // The full path a run records of a file of the scene.
  std::string Full(const std::string& name) const { return full_ + "/" + name; }
  std::string Read(const std::string& name) const { return folder_.Read(name); }
  const TempDir& Folder() const { return folder_; }
  const Homes& Home() const { return homes_; }

  // The kept runs as --list-runs tells them, oldest first.
  std::vector<KeptRun> Runs() const {
    const Outcome listed = RunCli(Cli({"--list-runs"}));
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<KeptRun> runs;
    const std::vector<std::string> lines = Lines(listed.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = Fields(lines[i]);
      EXPECT_EQ(f.size(), 6u) << lines[i];
      if (f.size() == 6) runs.push_back({f[0], f[2], f[3], f[4], f[5]});
    }
    return runs;
  }

  // Whether each listed file holds its old content (`old`) or its new one,
  // whole; the second name shares the first's inode still.
  ::testing::AssertionResult AllAre(bool old) const {
    for (const std::string& name : kListed) {
      const std::string expected = old ? Old(name) : New(name);
      if (auto same = SameText(Read(name), expected); !same) {
        return same << ": " << name << " is not " << (old ? "old" : "new");
      }
    }
    return SharesItsInode();
  }

  // Whether each listed file is whole, its old content or its new one.
  ::testing::AssertionResult EachWhole() const {
    for (const std::string& name : kListed) {
      const std::string now = Read(name);
      if (now != Old(name) && now != New(name)) {
        return ::testing::AssertionFailure()
               << name << " is neither old nor new, " << now.size() << " bytes";
      }
    }
    return SharesItsInode();
  }

  // Whether the file is as the run left it: its new content.
  bool IsNew(const std::string& name) const { return Read(name) == New(name); }

 private:
  ::testing::AssertionResult SharesItsInode() const {
    const struct stat first = test_support::LstatOf(folder_ / "linked.txt");
    const struct stat second = test_support::LstatOf(folder_ / kSecondName);
    if (first.st_ino != second.st_ino || first.st_nlink != 2) {
      return ::testing::AssertionFailure() << "linked.txt and " << kSecondName
                                           << " are no longer one file";
    }
    return ::testing::AssertionSuccess();
  }

  TempDir folder_;
  Homes homes_;
  std::string full_;
};

// The one kept run, after a run that must have left exactly one.
std::string OnlyRun(const Scene& scene) {
  const std::vector<KeptRun> runs = scene.Runs();
  EXPECT_EQ(runs.size(), 1u);
  return runs.empty() ? std::string() : runs.front().id;
}

// ---- Undo of a run ----------------------------------------------------------

struct MixCase {
  const char* name;
  std::vector<std::string> options;  // of the run
};

class UndoOfARun : public ::testing::TestWithParam<MixCase> {};

TEST_P(UndoOfARun, PutsBackEveryFileByteForByteAndTheDryRunWritesNothing) {
  const Scene scene;
  const bool backups = !GetParam().options.empty();
  const Outcome run = RunCli(scene.Replace(GetParam().options));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_TRUE(scene.AllAre(false));
  const std::string id = OnlyRun(scene);

  // What the run kept is the runner's alone.
  for (const std::string& folder :
       {scene.Home().StateFolder(), scene.Home().RunsFolder(), scene.Home().RunsFolder() + "/" + id}) {
    EXPECT_EQ(StatOf(folder).st_mode & 07777, 0700u) << folder;
  }

  const auto files_before = test_support::Snapshot(scene.Folder().Path());
  const auto state_before = test_support::Snapshot(scene.Home().StateFolder());
  const Outcome told = RunCli(scene.Cli({"--undo", "-n"}));
  EXPECT_EQ(told.exit_code, 0) << told.err;
  EXPECT_EQ(told.err, "");
  EXPECT_TRUE(Holds(told.out, "would undo run " + id)) << told.out;
  for (const std::string& name : Scene::kListed) {
    EXPECT_TRUE(Holds(told.out, "would put back " + Quoted(scene.Full(name)) + "\n")) << told.out;
  }
  EXPECT_TRUE(Holds(told.out, std::to_string(Scene::kListed.size()) + " would be put back, 0 refused"))
      << told.out;
  EXPECT_TRUE(test_support::Snapshot(scene.Folder().Path()) == files_before)
      << "the dry run changed the files";
  EXPECT_TRUE(test_support::Snapshot(scene.Home().StateFolder()) == state_before)
      << "the dry run changed the kept runs";

  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(undone.err, "");
  for (const std::string& name : Scene::kListed) {
    EXPECT_TRUE(Holds(undone.out, "put back " + Quoted(scene.Full(name)) + "\n")) << undone.out;
  }
  EXPECT_TRUE(scene.AllAre(true));
  // The backups the run made hold the old contents still; nothing else is
  // left beside the files.
  Names expected{"other.txt", Scene::kSecondName};
  for (const std::string& name : Scene::kListed) {
    expected.push_back(name);
    if (!backups) continue;
    expected.push_back(name + ".bak");
    EXPECT_TRUE(SameText(scene.Read(name + ".bak"), Scene::Old(name))) << name << ".bak";
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(scene.Folder().Names(), expected);

  // The run has nothing left to put back; the undo is kept as a run itself.
  const std::vector<KeptRun> runs = scene.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].undoable, "0");
  EXPECT_EQ(runs[1].what, "undo of " + id);
  EXPECT_EQ(runs[1].undoable, std::to_string(Scene::kListed.size()));
}

INSTANTIATE_TEST_SUITE_P(Runs, UndoOfARun,
                         ::testing::Values(MixCase{"Plain", {}}, MixCase{"WithBackups", {"-b"}}),
                         test_support::RowName());

// ---- A file changed since the run ---------------------------------------------

struct ChangeCase {
  const char* name;
  const char* file;  // of the scene
  std::function<void(const std::string& path)> change;
};

void Append(const std::string& path) {
  const UniqueFd fd = test_support::Open(path, O_WRONLY | O_APPEND);
  ASSERT_TRUE(fd.Valid());
  ASSERT_EQ(::write(fd.Get(), "more\n", 5), 5);
}

// The same number of bytes written over the first ones, the inode kept.
void OverwriteSameSize(const std::string& path) {
  const UniqueFd fd = test_support::Open(path, O_WRONLY);
  ASSERT_TRUE(fd.Valid());
  ASSERT_EQ(::pwrite(fd.Get(), "XY", 2, 0), 2);
}

// Another file renamed over it, as an editor saves.
void ReplaceByRename(const std::string& path) {
  test_support::WriteFile(path + ".new", "written by an editor\n");
  fs::rename(path + ".new", path);
}

const ChangeCase kChanges[] = {
    {"AppendedTo", "plain.txt", Append},
    {"SecondNameAppendedTo", "linked.txt", Append},
    {"OverwrittenInPlaceSameSize", "linked.txt", OverwriteSameSize},
    {"ReplacedByAnEditor", "last.txt", ReplaceByRename},
    {"Removed", "plain.txt", [](const std::string& path) { fs::remove(path); }},
};

class ChangedSinceTheRun : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedSinceTheRun, IsRefusedByNameTheOthersGoBackAndTheUndoIsUndone) {
  const ChangeCase& c = GetParam();
  const Scene scene;
  ASSERT_EQ(RunCli(scene.Replace()).exit_code, 0);
  const std::string id = OnlyRun(scene);
  const std::string changed = scene.Folder() / c.file;
  c.change(changed);
  const std::optional<std::string> left =
      fs::exists(changed) ? std::optional(ReadFile(changed)) : std::nullopt;

  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 1);
  EXPECT_TRUE(Holds(undone.err, Quoted(scene.Full(c.file)))) << undone.err;
  EXPECT_EQ(Lines(undone.err).size(), 1u) << undone.err;
  EXPECT_FALSE(Holds(undone.out, Quoted(scene.Full(c.file)))) << undone.out;
  EXPECT_TRUE(Holds(undone.out,
                    std::to_string(Scene::kListed.size() - 1) + " put back, 1 refused"))
      << undone.out;
  const auto as_changed = [&] {
    if (!left) {
      EXPECT_FALSE(fs::exists(changed)) << "a removed file came back";
    } else {
      EXPECT_TRUE(SameText(ReadFile(changed), *left)) << "the changed file was written";
    }
  };
  as_changed();
  for (const std::string& name : Scene::kListed) {
    if (name != c.file) {
      EXPECT_TRUE(SameText(scene.Read(name), Scene::Old(name))) << name;
    }
  }

  // The undo is a run: undone, the run's result is back.
  const std::vector<KeptRun> runs = scene.Runs();
  ASSERT_EQ(runs.size(), 2u);
  const Outcome again = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(Holds(again.out, "undoing run " + runs[1].id + " (undo of " + id + ")")) << again.out;
  as_changed();
  for (const std::string& name : Scene::kListed) {
    if (name != c.file) {
      EXPECT_TRUE(SameText(scene.Read(name), Scene::New(name))) << name;
    }
  }
  if (std::string(c.file) != "linked.txt") {
    EXPECT_TRUE(SameText(scene.Read(Scene::kSecondName), Scene::New("linked.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSinceTheRun, ::testing::ValuesIn(kChanges),
                         test_support::RowName());

// ---- All or nothing -------------------------------------------------------------

struct AllOrNothingCase {
  const char* name;
  Names paths;
  Env shim;               // the fault shim's settings; none: no shim
  const char* says;       // of the failure
  std::size_t rewritten;  // files the run rewrote before it
};

const AllOrNothingCase kAllOrNothing[] = {
    {"MissingFirst", {"missing.txt", "plain.txt", "linked.txt", "last.txt"}, {},
     "cannot open file 'missing.txt'", 0},
    {"MissingInTheMiddle", {"plain.txt", "linked.txt", "missing.txt", "last.txt"}, {},
     "cannot open file 'missing.txt'", 2},
    {"MissingLast", {"plain.txt", "linked.txt", "last.txt", "missing.txt"}, {},
     "cannot open file 'missing.txt'", 3},
    // The last file's new content cannot take its place.
    {"LastSwapFails", Scene::kListed,
     {{"OKIKAE_SHIM_THREAD", "main"},
      {"OKIKAE_SHIM_ONLY", "renameat2"},
      {"OKIKAE_SHIM_AT", "2"},
      {"OKIKAE_SHIM_ERRNO", std::to_string(ENOSPC)}},
     "No space left on device", 2},
};

class AllOrNothing : public ::testing::TestWithParam<AllOrNothingCase> {};

TEST_P(AllOrNothing, AFailurePutsBackEveryFileTheRunRewrote) {
  const AllOrNothingCase& c = GetParam();
  const Scene scene;
  const Names before = scene.Folder().Names();
  const Env shim = c.shim.empty() ? Env{} : WithFaultShim(c.shim);
  const Outcome run = RunCli(scene.Replace({"--all-or-nothing"}, shim, c.paths));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Holds(run.err, c.says)) << run.err;
  EXPECT_TRUE(Holds(run.err, "okikae-cli: every file this run had rewritten was put back (" +
                                 std::to_string(c.rewritten) + ")\n"))
      << run.err;
  EXPECT_TRUE(scene.AllAre(true));
  EXPECT_EQ(scene.Folder().Names(), before);
  EXPECT_EQ(scene.Home().LeftInStateFolder(), Names{});

  // A run that rewrote no file leaves no entry; the others are kept.
  const std::vector<KeptRun> runs = scene.Runs();
  if (c.rewritten == 0) {
    EXPECT_EQ(runs.size(), 0u);
    EXPECT_EQ(scene.Home().EntriesOnDisk(), Names{});
  } else {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, "rolled back");
    EXPECT_EQ(runs[0].undoable, "0");
  }
  // Nothing is left for an undo to write.
  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 1);
  EXPECT_TRUE(Holds(undone.err, "no kept run has a file left to put back")) << undone.err;
  EXPECT_TRUE(scene.AllAre(true));
}

INSTANTIATE_TEST_SUITE_P(Failures, AllOrNothing, ::testing::ValuesIn(kAllOrNothing),
                         test_support::RowName());

// ---- Calls of a run, failed or killed one at a time -------------------------------

// One call of a run: the kind of thread that made it ("main", "worker",
// "closer", as the fault shim tells them), its place among that kind's calls
// (from 1), and its name.
struct Call {
  std::string thread;
  std::size_t at;
  std::string name;
};

std::string Describe(const Call& call) {
  return call.thread + " call " + std::to_string(call.at) + " (" + call.name + ")";
}

Env Picking(const Call& call, const char* what, const std::string& value) {
  return WithFaultShim({{"OKIKAE_SHIM_THREAD", call.thread},
                        {"OKIKAE_SHIM_AT", std::to_string(call.at)},
                        {what, value}});
}

// The calls `how` makes, as the fault shim counts them, after `prepare` set
// the scene up.
std::vector<Call> CallsOf(const std::function<Invocation(const Scene&, Env)>& how,
                          const std::function<void(const Scene&)>& prepare = {}) {
  const Scene scene;
  if (prepare) prepare(scene);
  const TempDir log;
  const Outcome outcome = RunCli(how(scene, WithFaultShim({{"OKIKAE_SHIM_LOG", log / "calls"}})));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  std::vector<Call> calls;
  std::map<std::string, std::size_t> by_thread;
  for (const std::string& line : Lines(log.Read("calls"))) {
    const std::size_t space = line.find(' ');
    Call call{line.substr(0, space), 0, line.substr(space + 1)};
    call.at = ++by_thread[call.thread];
    calls.push_back(std::move(call));
  }
  EXPECT_GT(calls.size(), 50u);
  return calls;
}

// One worker: the fault shim numbers each kind of thread's calls in order,
// and one worker makes them in the same order every run.
Invocation RunAllOrNothing(const Scene& scene, Env env) {
  return scene.Replace({"-j", "1", "--all-or-nothing"}, std::move(env));
}
Invocation PlainRun(const Scene& scene, Env env) { return scene.Replace({"-j", "1"}, std::move(env)); }
// An undo started from another folder than the run: the journal must know
// each file wherever the undo starts.
Invocation Undo(const Scene& scene, Env env, std::vector<std::string> run = {}) {
  std::vector<std::string> args{"--undo"};
  args.insert(args.end(), run.begin(), run.end());
  Invocation how = scene.Cli(std::move(args), std::move(env));
  how.folder = "/";
  return how;
}

// A run over a file of the scene that is none of the listed ones.
Invocation NextRun(const Scene& scene) { return scene.Replace({}, {}, Names{"other.txt"}); }

// What the next run that keeps a journal finds after a run going all or
// nothing was killed: every file old and whole, put back first, if the run
// had begun; a run whose journal told it finished stays done.
void ExpectTheNextRunPutsBackEveryFile(const Scene& scene) {
  // The file rewritten in place may be torn now, its old content whole in
  // the state folder (as cli_save_test shows): the next run must mend it.
  const std::vector<KeptRun> runs = scene.Runs();
  const std::string state = runs.empty() ? "none" : runs.front().state;

  const Outcome next = RunCli(NextRun(scene));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  if (state == "finished") {
    EXPECT_TRUE(scene.AllAre(false));
    return;
  }
  ASSERT_TRUE(state == "none" || state == "interrupted") << state;
  EXPECT_TRUE(scene.AllAre(true)) << "the run was " << state << "; " << next.err;
  if (state == "none") return;
  EXPECT_TRUE(Holds(next.err, "run " + runs.front().id +
                                  " was to go all or nothing and did not end; its files are put "
                                  "back first"))
      << next.err;
  const std::vector<KeptRun> after = scene.Runs();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().state, "rolled back");
}

// Killed at any call, a run going all or nothing leaves its journal
// unfinished, and the next run that keeps a journal puts back every file
// first: every file old and whole. A run killed after its journal told it
// finished stays done; one killed before it began has touched nothing.
TEST(AllOrNothingKilled, AtEachCallTheNextRunPutsBackEveryFile) {
  for (const Call& call : CallsOf(RunAllOrNothing)) {
    SCOPED_TRACE("killed before " + Describe(call));
    const Scene scene;
    const Outcome killed = RunCli(RunAllOrNothing(scene, Picking(call, "OKIKAE_SHIM_SIGNAL", "9")));
    // The journal's thread makes as many calls as its flushes share out the
    // records: one picked past its last never comes, and the run ends done.
    if (call.thread == "journal" && killed.exit_code == 0) continue;
    EXPECT_EQ(killed.signal, SIGKILL);
    ExpectTheNextRunPutsBackEveryFile(scene);
  }
}

// On four workers: which worker makes which file ready differs from run to
// run, so the fault shim counts the calls made for one file, in the same
// order whichever worker makes them (OKIKAE_SHIM_FILE).
Invocation RunAllOrNothingOnFourWorkers(const Scene& scene, Env env) {
  return scene.Replace({"-j", "4", "--all-or-nothing"}, std::move(env));
}

// The calls made for the listed file `name` in the run `how` makes, in order.
std::vector<std::string> CallsForFile(const std::function<Invocation(const Scene&, Env)>& how,
                                      const std::string& name) {
  const Scene scene;
  const TempDir log;
  const Outcome outcome =
      RunCli(how(scene, WithFaultShim({{"OKIKAE_SHIM_LOG", log / "calls"}, {"OKIKAE_SHIM_FILE", name}})));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  std::vector<std::string> calls;
  for (const std::string& line : Lines(log.Read("calls"))) {
    if (line.starts_with("file ")) calls.push_back(line.substr(5));
  }
  EXPECT_GT(calls.size(), 10u) << name;
  return calls;
}

// The same on four workers, killed at each call made for each listed file.
TEST(AllOrNothingKilled, OnFourWorkersAtEachCallOfAFileTheNextRunPutsBackEveryFile) {
  for (const std::string& name : Scene::kListed) {
    const std::vector<std::string> calls = CallsForFile(RunAllOrNothingOnFourWorkers, name);
    for (std::size_t at = 1; at <= calls.size(); ++at) {
      SCOPED_TRACE("killed before " + name + " call " + std::to_string(at) + " (" +
                   calls[at - 1] + ")");
      const Scene scene;
      const Outcome killed = RunCli(RunAllOrNothingOnFourWorkers(
          scene, WithFaultShim({{"OKIKAE_SHIM_FILE", name},
                                {"OKIKAE_SHIM_AT", std::to_string(at)},
                                {"OKIKAE_SHIM_SIGNAL", "9"}})));
      EXPECT_EQ(killed.signal, SIGKILL);
      ExpectTheNextRunPutsBackEveryFile(scene);
    }
  }
}

// The user may take the killed run back with --undo instead: every file
// old, and the next run has nothing of it left to tell.
TEST(AllOrNothingKilled, AnUndoPutsBackEveryFileAndTheNextRunIsQuiet) {
  const Scene scene;
  // Killed as the last file's new content is about to take its place.
  const Outcome killed = RunCli(RunAllOrNothing(
      scene, WithFaultShim({{"OKIKAE_SHIM_THREAD", "main"},
                            {"OKIKAE_SHIM_ONLY", "renameat2"},
                            {"OKIKAE_SHIM_AT", "2"},
                            {"OKIKAE_SHIM_SIGNAL", "9"}})));
  ASSERT_EQ(killed.signal, SIGKILL);
  ASSERT_TRUE(scene.IsNew("plain.txt") && scene.IsNew("linked.txt") && !scene.IsNew("last.txt"));
  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_TRUE(scene.AllAre(true));

  const Outcome next = RunCli(NextRun(scene));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  for (const std::string& name : Scene::kListed) {
    EXPECT_FALSE(Holds(next.err, Quoted(scene.Full(name)))) << next.err;
  }
  EXPECT_TRUE(scene.AllAre(true));
}

struct FaultCase {
  const char* name;
  int error;
};

// Whether the run said a failure, beyond the notes of files it rewrote but
// could keep no old content of, of a journal it could not keep, and of a
// pruning after it that failed.
bool SaysAFailure(const std::string& err) {
  for (const std::string& line : Lines(err)) {
    if (!Holds(line, "cannot be undone: ") && !Holds(line, "cannot keep this run for --undo") &&
        !Holds(line, "cannot prune the kept runs") && !Holds(line, "cannot remove run ")) {
      return true;
    }
  }
  return false;
}

class EachCallFails : public ::testing::TestWithParam<FaultCase> {};

// Each call of a run that keeps a journal failed in turn: every file whole,
// a run that says a failure never exits 0, and an undo afterwards puts back
// every file the run rewrote, tearing none; a file it cannot put back it
// names.
// After a run that met `run` (a failure, perhaps): every file whole, a run
// that says a failure never exits 0, and an undo afterwards puts back every
// file the run rewrote, tearing none; a file it cannot put back it names.
void ExpectWholeAndUndoable(const Scene& scene, const Outcome& run) {
  ASSERT_NE(run.exit_code, -1) << "killed by signal " << run.signal;
  EXPECT_TRUE(scene.EachWhole());
  if (SaysAFailure(run.err)) {
    EXPECT_NE(run.exit_code, 0) << run.err;
  }
  if (run.exit_code == 0) {
    EXPECT_TRUE(scene.AllAre(false));
  }

  const Outcome undone = RunCli(Undo(scene, {}));
  EXPECT_TRUE(scene.EachWhole()) << undone.err;
  // A run whose journal could not begin went on without one, and said so.
  const bool kept_none = Holds(run.err, "cannot keep this run for --undo");
  for (const std::string& name : Scene::kListed) {
    if (!scene.IsNew(name) || kept_none) continue;
    const std::string named = Quoted(scene.Full(name));
    EXPECT_TRUE(Holds(undone.err, named) || Holds(run.err, named))
        << name << " stays rewritten, and neither the run nor the undo said so\nrun: " << run.err
        << "undo: " << undone.out << undone.err;
  }
  if (undone.exit_code == 0) {
    EXPECT_TRUE(scene.AllAre(true)) << undone.out;
  }
}

TEST_P(EachCallFails, FilesStayWholeAndALaterUndoPutsBackWhatTheRunRewrote) {
  for (const Call& call : CallsOf(PlainRun)) {
    SCOPED_TRACE(Describe(call) + " fails");
    const Scene scene;
    const Outcome run =
        RunCli(PlainRun(scene, Picking(call, "OKIKAE_SHIM_ERRNO", std::to_string(GetParam().error))));
    ExpectWholeAndUndoable(scene, run);
  }
}

Invocation PlainRunOnFourWorkers(const Scene& scene, Env env) {
  return scene.Replace({"-j", "4"}, std::move(env));
}

// The same on four workers, each call made for each listed file failed in
// turn (the fault shim's OKIKAE_SHIM_FILE).
TEST(EachFileCallOnFourWorkersFails, FilesStayWholeAndALaterUndoPutsBackWhatTheRunRewrote) {
  for (const std::string& name : Scene::kListed) {
    const std::vector<std::string> calls = CallsForFile(PlainRunOnFourWorkers, name);
    for (std::size_t at = 1; at <= calls.size(); ++at) {
      SCOPED_TRACE(name + " call " + std::to_string(at) + " (" + calls[at - 1] + ") fails");
      const Scene scene;
      const Outcome run = RunCli(PlainRunOnFourWorkers(
          scene, WithFaultShim({{"OKIKAE_SHIM_FILE", name},
                                {"OKIKAE_SHIM_AT", std::to_string(at)},
                                {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)}})));
      ExpectWholeAndUndoable(scene, run);
    }
  }
}

class EachCallOfAnUndoFails : public ::testing::TestWithParam<FaultCase> {};

// On one worker: the walk counts every thread's calls, and several workers
// would share them out differently from one undo to the next.
Invocation UndoOfTheRun(const Scene& scene, Env env) {
  return Undo(scene, std::move(env), {"-j", "1"});
}
void MakeTheRun(const Scene& scene) { ASSERT_EQ(RunCli(PlainRun(scene, {})).exit_code, 0); }

// Each call of an undo failed in turn: every file whole, old only if the
// undo exits 0, and an undo of the same run afterwards puts back the rest.
TEST_P(EachCallOfAnUndoFails, FilesStayWholeAndTheUndoCanBeFinished) {
  for (const Call& call : CallsOf(UndoOfTheRun, MakeTheRun)) {
    SCOPED_TRACE(Describe(call) + " fails");
    const Scene scene;
    MakeTheRun(scene);
    const std::string id = OnlyRun(scene);
    const Outcome undone =
        RunCli(UndoOfTheRun(scene, Picking(call, "OKIKAE_SHIM_ERRNO", std::to_string(GetParam().error))));
    ASSERT_NE(undone.exit_code, -1) << "killed by signal " << undone.signal;
    EXPECT_TRUE(scene.EachWhole());
    if (undone.exit_code == 0) {
      EXPECT_TRUE(scene.AllAre(true)) << undone.out;
      // A pruning after it that failed is told, and is no failure.
      EXPECT_FALSE(SaysAFailure(undone.err)) << undone.err;
    } else {
      EXPECT_TRUE(undone.err.starts_with("okikae-cli: ")) << undone.err;
    }
    const Outcome again = RunCli(Undo(scene, {}, {id}));
    EXPECT_TRUE(scene.AllAre(true)) << undone.err << again.out << again.err;
  }
}

const FaultCase kFaults[] = {{"IoError", EIO}, {"NoSpace", ENOSPC}};
INSTANTIATE_TEST_SUITE_P(Faults, EachCallFails, ::testing::ValuesIn(kFaults),
                         test_support::RowName());
INSTANTIATE_TEST_SUITE_P(Faults, EachCallOfAnUndoFails, ::testing::ValuesIn(kFaults),
                         test_support::RowName());

// ---- The runs kept ------------------------------------------------------------------

struct KeepCase {
  const char* name;
  const char* settings;
  int lines;              // of each run's file, "foo\n" each
  std::size_t kept;       // of four runs
};

class KeptRuns : public ::testing::TestWithParam<KeepCase> {};

// Runs the program over a file of `lines` lines in `folder`; the id of the
// run it kept (the newest), if any.
std::optional<std::string> RunOverAFile(const Homes& homes, const TempDir& folder,
                                        const std::string& name, int lines,
                                        std::vector<std::string> options = {}) {
  folder.Write(name, Repeated("foo\n", lines));
  for (const char* a : {"-s", "foo", "-r", "b"}) options.emplace_back(a);
  options.push_back(name);
  const Outcome run = RunCli(Invocation{options, "", "C", folder.Path(), homes.Vars()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(folder.Read(name), Repeated("b\r\n", lines));
  const Outcome listed = RunCli(Invocation{{"--list-runs"}, "", "C", folder.Path(), homes.Vars()});
  const std::vector<std::string> lines_out = Lines(listed.out);
  if (lines_out.size() < 2) return std::nullopt;
  return Fields(lines_out.back()).front();
}

Names ListedIds(const Homes& homes) {
  const Outcome listed = RunCli(Invocation{{"--list-runs"}, "", "C", ".", homes.Vars()});
  Names ids;
  const std::vector<std::string> lines = Lines(listed.out);
  for (std::size_t i = 1; i < lines.size(); ++i) ids.push_back(Fields(lines[i]).front());
  return ids;
}

// The newest runs within the settings' count and size stay, the others go
// from the list at once and from the disk soon after; --forget all empties
// the list.
TEST_P(KeptRuns, OnlyTheNewestWithinTheSettingsStayAndForgetAllEmptiesThem) {
  const KeepCase& c = GetParam();
  const Homes homes;
  const TempDir folder;
  homes.Settings(c.settings);
  Names ids;
  for (int run = 1; run <= 4; ++run) {
    const std::optional<std::string> id =
        RunOverAFile(homes, folder, "f" + std::to_string(run) + ".txt", c.lines);
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
  }
  const Names newest(ids.end() - static_cast<long>(c.kept), ids.end());
  EXPECT_EQ(ListedIds(homes), newest);
  // The pruned runs are removed by a process of their own.
  for (int wait = 0; wait < 100 && homes.EntriesOnDisk() != newest; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(homes.EntriesOnDisk(), newest);

  const Outcome forgot = RunCli(Invocation{{"--forget", "all"}, "", "C", ".", homes.Vars()});
  EXPECT_EQ(forgot.exit_code, 0) << forgot.err;
  for (const std::string& id : newest) EXPECT_TRUE(Holds(forgot.out, "forgot run " + id + "\n"));
  EXPECT_EQ(ListedIds(homes), Names{});
  EXPECT_EQ(homes.EntriesOnDisk(), Names{});
  const Outcome undone = RunCli(Invocation{{"--undo"}, "", "C", ".", homes.Vars()});
  EXPECT_EQ(undone.exit_code, 1);
  EXPECT_EQ(folder.Read("f4.txt"), Repeated("b\r\n", c.lines));
}

INSTANTIATE_TEST_SUITE_P(Settings, KeptRuns,
                         ::testing::Values(KeepCase{"KeepRuns", "keep-runs = 2\n", 25, 2},
                                           // 700 bytes each: two do not fit.
                                           KeepCase{"KeepSize", "keep-size = 1K\n", 175, 1}),
                         test_support::RowName());

struct NothingKeptCase {
  const char* name;
  const char* settings;
  std::vector<std::string> options;
};

class NothingKept : public ::testing::TestWithParam<NothingKeptCase> {};

TEST_P(NothingKept, ARunLeavesNoNewEntry) {
  const Homes homes;
  const TempDir folder;
  const std::optional<std::string> first = RunOverAFile(homes, folder, "a.txt", 3);
  ASSERT_TRUE(first.has_value());
  homes.Settings(GetParam().settings);
  (void)RunOverAFile(homes, folder, "b.txt", 3, GetParam().options);
  EXPECT_EQ(ListedIds(homes), Names{*first});
  EXPECT_EQ(homes.EntriesOnDisk(), Names{*first});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NothingKept,
    ::testing::Values(NothingKeptCase{"NoUndoOption", "", {"--no-undo"}},
                      NothingKeptCase{"UndoNoSetting", "undo = no\n", {}},
                      NothingKeptCase{"UndoNoSettingAndNoUndoOption", "undo = no\n", {"--no-undo"}}),
    test_support::RowName());

// A run that fails before it saved a file leaves no entry either: refused
// runs never take the places of kept ones, whose old contents a later
// pruning would remove.
TEST(ARunThatFailsBeforeSavingAFile, LeavesNoEntryAndPushesNoKeptRunOut) {
  const Homes homes;
  const TempDir folder;
  homes.Settings("keep-runs = 2\n");
  const std::optional<std::string> first = RunOverAFile(homes, folder, "a.txt", 3);
  ASSERT_TRUE(first.has_value());
  for (const char* missing : {"gone-1.txt", "gone-2.txt"}) {
    const Outcome failed = RunCli(
        Invocation{{"-s", "foo", "-r", "b", missing}, "", "C", folder.Path(), homes.Vars()});
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
  }
  EXPECT_EQ(homes.EntriesOnDisk(), Names{*first});
  const std::optional<std::string> second = RunOverAFile(homes, folder, "b.txt", 3);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(ListedIds(homes), (Names{*first, *second}));
}

// A run that rewrote no file: the first file missing, or its new content
// unable to take its place (its record written all the same).
struct SavedNothingCase {
  const char* name;
  std::vector<std::string> options;
  Env shim;  // none: the file is missing
};

const SavedNothingCase kSavedNothing[] = {
    {"FirstFileMissing", {}, {}},
    {"FirstFileMissingAllOrNothing", {"--all-or-nothing"}, {}},
    {"FirstSwapFails", {},
     {{"OKIKAE_SHIM_THREAD", "main"},
      {"OKIKAE_SHIM_ONLY", "renameat2"},
      {"OKIKAE_SHIM_AT", "1"},
      {"OKIKAE_SHIM_ERRNO", std::to_string(ENOSPC)}}},
    {"FirstSwapFailsAllOrNothing", {"--all-or-nothing"},
     {{"OKIKAE_SHIM_THREAD", "main"},
      {"OKIKAE_SHIM_ONLY", "renameat2"},
      {"OKIKAE_SHIM_AT", "1"},
      {"OKIKAE_SHIM_ERRNO", std::to_string(ENOSPC)}}},
};

class SavedNothing : public ::testing::TestWithParam<SavedNothingCase> {};

// Such runs leave no entry, however often a script retries them: the runs
// that did rewrite files stay kept, and undoable, within keep-runs.
TEST_P(SavedNothing, ARunLeavesNoEntryAndPrunesNoRunThatRewroteFiles) {
  const SavedNothingCase& c = GetParam();
  const Homes homes;
  const TempDir folder;
  homes.Settings("keep-runs = 2\n");
  const std::optional<std::string> first = RunOverAFile(homes, folder, "a.txt", 3);
  ASSERT_TRUE(first.has_value());
  for (int retry = 0; retry < 3; ++retry) {
    std::vector<std::string> args = c.options;
    for (const char* a : {"-s", "foo", "-r", "b"}) args.emplace_back(a);
    Env env = homes.Vars();
    if (c.shim.empty()) {
      args.emplace_back("missing.txt");
    } else {
      folder.Write("c.txt", "foo\n");
      args.emplace_back("c.txt");
      const Env shim = WithFaultShim(c.shim);
      env.insert(env.end(), shim.begin(), shim.end());
    }
    const Outcome failed = RunCli(Invocation{args, "", "C", folder.Path(), env});
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_EQ(homes.EntriesOnDisk(), Names{*first});
  }
  const std::optional<std::string> second = RunOverAFile(homes, folder, "b.txt", 3);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(ListedIds(homes), (Names{*first, *second}));

  const Outcome undone = RunCli(Invocation{{"--undo", *first}, "", "C", ".", homes.Vars()});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(folder.Read("a.txt"), Repeated("foo\n", 3));
}

INSTANTIATE_TEST_SUITE_P(Ways, SavedNothing, ::testing::ValuesIn(kSavedNothing),
                         test_support::RowName());

struct UndoPruneCase {
  const char* name;
  const char* settings;
  int lines;  // of each run's file, "foo\n" each
  std::size_t kept;  // of the two runs and the undo, the newest
};

class AnUndoPrunes : public ::testing::TestWithParam<UndoPruneCase> {};

// An undo is a run kept like the others: after it, the oldest runs beyond
// the settings' count and size go, as after a run.
TEST_P(AnUndoPrunes, TheOldestRunsBeyondTheSettings) {
  const UndoPruneCase& c = GetParam();
  const Homes homes;
  const TempDir folder;
  homes.Settings(c.settings);
  Names ids;
  for (const char* name : {"f1.txt", "f2.txt"}) {
    const std::optional<std::string> id = RunOverAFile(homes, folder, name, c.lines);
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
  }
  if (c.kept == 1) ids.clear();  // only the newest, the undo, fits
  const Outcome undone = RunCli(Invocation{{"--undo"}, "", "C", ".", homes.Vars()});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(undone.err, "");
  EXPECT_EQ(folder.Read("f2.txt"), Repeated("foo\n", c.lines));
  const Names listed = ListedIds(homes);
  ASSERT_EQ(listed.size(), c.kept);
  EXPECT_EQ(Names(listed.begin(), listed.end() - 1), Names(ids.end() - (c.kept - 1), ids.end()));
}

INSTANTIATE_TEST_SUITE_P(Settings, AnUndoPrunes,
                         ::testing::Values(UndoPruneCase{"KeepRuns", "keep-runs = 2\n", 25, 2},
                                           // 700 bytes each: the undo's own alone fits.
                                           UndoPruneCase{"KeepSize", "keep-size = 1K\n", 175, 1}),
                         test_support::RowName());

// ---- Another user's files, undone by root -----------------------------------------

// As root, over files of kNobody in a folder they may write, next to a
// folder of root's alone holding a copy of /etc/passwd, also under the name
// of one of their files.
class SharedScene {
 public:
  SharedScene() {
    ::chmod(top_.Path().c_str(), 0755);
    fs::create_directories(top_ / "secret");
    ::chmod((top_ / "secret").c_str(), 0700);
    for (const char* name : {"passwd", "a.txt"}) {
      test_support::WriteFile(top_ / ("secret/" + std::string(name)), ReadFile("/etc/passwd"), 0644);
    }
    for (const char* folder : {"home", "home/work"}) {
      fs::create_directories(top_ / folder);
      ::chown((top_ / folder).c_str(), test_support::kNobody, test_support::kNobody);
      ::chmod((top_ / folder).c_str(), 0755);
    }
    for (const std::string& name : kFiles) {
      const std::string path = Work(name);
      test_support::WriteFile(path, Scene::Old(name), 0644);
      ::chown(path.c_str(), test_support::kNobody, test_support::kNobody);
    }
  }

  inline static const Names kFiles{"a.txt", "b.txt"};

  std::string Top() const { return top_.Path(); }
  std::string Work(const std::string& name) const { return top_ / ("home/work/" + name); }
  std::string Secret() const { return top_ / "secret"; }

  // What root's folder holds, down to each file's inode, owner and mode.
  std::string SecretState() const {
    std::string state;
    for (const std::string& name : NamesIn(Secret())) {
      const struct stat st = test_support::LstatOf(Secret() + "/" + name);
      state += name + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_uid) + " " +
               std::to_string(st.st_mode) + " " + ReadFile(Secret() + "/" + name) + "\n";
    }
    return state;
  }

  Invocation Cli(std::vector<std::string> args) const {
    return Invocation{std::move(args), "", "C", top_.Path(), homes_.Vars()};
  }
  const Homes& Home() const { return homes_; }

 private:
  TempDir top_;
  Homes homes_;
};

struct SwapCase {
  const char* name;
  // Made as kNobody between the run and the undo.
  std::function<int(const SharedScene&)> swap;
  bool others_put_back;  // b.txt is still reached by its path
};

const SwapCase kSwaps[] = {
    {"FileForALinkToARootFile",
     [](const SharedScene& s) {
       return ::unlink(s.Work("a.txt").c_str()) == 0 &&
                      ::symlink((s.Secret() + "/passwd").c_str(), s.Work("a.txt").c_str()) == 0
                  ? 0
                  : 1;
     },
     true},
    {"FolderForALinkToARootFolder",
     [](const SharedScene& s) {
       const std::string work = s.Top() + "/home/work";
       return ::rename(work.c_str(), (work + "-was").c_str()) == 0 &&
                      ::symlink(s.Secret().c_str(), work.c_str()) == 0
                  ? 0
                  : 1;
     },
     false},
};

class AnotherUser : public ::testing::TestWithParam<SwapCase> {};

TEST_P(AnotherUser, ALinkSwappedInBeforeTheUndoIsRefusedAndWhatRootKeptStaysHidden) {
  OKIKAE_REQUIRE_ROOT();
  const SharedScene scene;
  const Outcome run = RunCli(scene.Cli(
      {"-s", "foo", "-r", "b", scene.Work("a.txt"), scene.Work("b.txt")}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& name : SharedScene::kFiles) {
    EXPECT_EQ(StatOf(scene.Work(name)).st_uid, test_support::kNobody) << name;
  }

  // None of what root keeps of the run can be read, nor listed, by them.
  const std::string runs = scene.Home().RunsFolder();
  EXPECT_FALSE(test_support::CanOpenAs(test_support::kNobody, runs, O_RDONLY | O_DIRECTORY));
  std::size_t kept = 0;
  for (const auto& entry : fs::recursive_directory_iterator(runs)) {
    ++kept;
    const int flags = entry.is_directory() ? O_RDONLY | O_DIRECTORY : O_RDONLY;
    EXPECT_FALSE(test_support::CanOpenAs(test_support::kNobody, entry.path().string(), flags))
        << entry.path();
  }
  EXPECT_GE(kept, 1 + SharedScene::kFiles.size() + 1) << "an entry, its journal, each old content";

  const std::string secret_before = scene.SecretState();
  ASSERT_EQ(test_support::RunAsNobody([&] { return GetParam().swap(scene); }), 0);
  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 1);
  EXPECT_TRUE(Holds(undone.err, Quoted(scene.Work("a.txt")))) << undone.err;
  EXPECT_EQ(scene.SecretState(), secret_before) << "root's folder was written";
  if (GetParam().others_put_back) {
    EXPECT_TRUE(fs::is_symlink(scene.Work("a.txt")));
    EXPECT_TRUE(SameText(ReadFile(scene.Work("b.txt")), Scene::Old("b.txt")));
    EXPECT_EQ(StatOf(scene.Work("b.txt")).st_uid, test_support::kNobody);
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, AnotherUser, ::testing::ValuesIn(kSwaps), test_support::RowName());

}  // namespace
}  // namespace okikae::cli
