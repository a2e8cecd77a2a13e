// Old files on another file system than the state folder, kept by a rename
// into the runner's keep folder at the top of their own mount: a run, its
// undo and --forget, as root and as another user, on a tmpfs and on an ext4
// image; a keep folder planted by another user, a link in its place, a top
// the runner may not write: refused, the old contents copied, said once; a
// file system that is not mounted when its run is removed; a kill at each
// call of a run that keeps by rename.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/ext4_file_system.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;
using test_support::NamesIn;
using test_support::ReadFile;

constexpr const char* kOldA = "foo\n";
constexpr const char* kOldB = "foo foo\n";
// Written with the default line break.
constexpr const char* kNewA = "bar\r\n";
constexpr const char* kNewB = "bar bar\r\n";
constexpr const char* kRefused = "old files cannot be kept in '";

enum class Kind { Tmpfs, Ext4 };

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A file system of the test's own with a folder "work" of the runner's on
// it, and a state home of the runner's on the test's own file system.
class Scene {
 public:
  Scene(Kind kind, uid_t runner) : runner_(runner) {
    if (kind == Kind::Tmpfs) {
      tmpfs_ = std::make_unique<test_support::SmallFileSystem>(std::size_t{16} << 20);
    } else {
      ext4_ = std::make_unique<test_support::Ext4FileSystem>(std::size_t{16} << 20);
      if (!ext4_->Mounted()) return;
    }
    fs::create_directory(Work());
    Own(Work());
    Own(state_.Path());
    mounted_ = true;
  }
  bool Mounted() const { return mounted_; }
  std::string WhyNot() const { return ext4_ ? ext4_->WhyNot() : std::string(); }
  test_support::Ext4FileSystem& Ext4() const { return *ext4_; }

  std::string Top() const { return tmpfs_ ? tmpfs_->Path() : ext4_->Path(); }
  std::string Work() const { return Top() + "/work"; }
  std::string KeepFolder() const { return Top() + "/.okikae-kept-" + std::to_string(runner_); }
  std::string RunsFolder() const { return state_.Path() + "/okikae/runs"; }
  uid_t Runner() const { return runner_; }

  void WriteFiles() const {
    for (const auto& [name, bytes] : {std::pair{"a.txt", kOldA}, std::pair{"b.txt", kOldB}}) {
      test_support::WriteFile(Work() + "/" + name, bytes);
      Own(Work() + "/" + name);
    }
  }
  void ExpectFiles(const char* a, const char* b) const {
    EXPECT_EQ(ReadFile(Work() + "/a.txt"), a);
    EXPECT_EQ(ReadFile(Work() + "/b.txt"), b);
  }

  // okikae-cli as the runner, in the work folder.
  Outcome Cli(std::vector<std::string> args, Env env = {}) const {
    env.emplace_back("XDG_STATE_HOME", state_.Path());
    Invocation how{std::move(args), "", "C", from_.empty() ? Work() : from_, std::move(env)};
    if (runner_ != 0) {
      how.args.insert(how.args.begin(), {"--reuid=" + std::to_string(runner_),
                                         "--regid=" + std::to_string(runner_), "--clear-groups",
                                         OKIKAE_CLI_BINARY});
      how.program = "/usr/bin/setpriv";
    }
    return RunCli(std::move(how));
  }
  // Where okikae-cli starts from, rather than the work folder.
  void WorkFrom(std::string folder) { from_ = std::move(folder); }
  Outcome Replace(Env env = {}) const { return Cli({"-s", "foo", "-r", "bar", "a.txt", "b.txt"}, env); }
  // On one worker, so that a thread's calls come the same in every run.
  Outcome ReplaceOnOneWorker(Env env) const {
    return Cli({"-j", "1", "-s", "foo", "-r", "bar", "a.txt", "b.txt"}, env);
  }

 private:
  void Own(const std::string& path) const {
    if (runner_ != 0) EXPECT_EQ(::chown(path.c_str(), runner_, runner_), 0) << path;
  }

  uid_t runner_;
  test_support::TempDir state_;
  std::unique_ptr<test_support::SmallFileSystem> tmpfs_;
  std::unique_ptr<test_support::Ext4FileSystem> ext4_;
  bool mounted_ = false;
  std::string from_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// ---- A run, its undo and --forget ---------------------------------------------

struct KeptCase {
  const char* name;
  Kind kind;
  uid_t runner;
  mode_t top_mode;      // 0: as the file system made it
  const char* refused;  // why the keep folder could not be had; null: kept there
};

const KeptCase kKept[] = {
    {"TmpfsAsRoot", Kind::Tmpfs, 0, 0, nullptr},
    {"Ext4AsRoot", Kind::Ext4, 0, 0, nullptr},
    {"TmpfsAsAnotherUser", Kind::Tmpfs, test_support::kNobody, 0, nullptr},
    {"Ext4AsAnotherUserUnderASharedTop", Kind::Ext4, test_support::kNobody, 01777, nullptr},
    {"Ext4AsAnotherUserUnderATopOfRoots", Kind::Ext4, test_support::kNobody, 0755,
     "(Permission denied)"},
};

class KeptAtItsTop : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptAtItsTop, RunUndoAndForget) {
  OKIKAE_REQUIRE_ROOT();  // to mount, and to run as another user
  const KeptCase& c = GetParam();
  const Scene scene(c.kind, c.runner);
  if (!scene.Mounted()) GTEST_SKIP() << "no ext4: " << scene.WhyNot();
  if (c.top_mode != 0) ASSERT_EQ(::chmod(scene.Top().c_str(), c.top_mode), 0);
  scene.WriteFiles();

  const Outcome run = scene.Replace();
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  scene.ExpectFiles(kNewA, kNewB);
  const Names runs = NamesIn(scene.RunsFolder());
  ASSERT_EQ(runs.size(), 1u);
  const std::string entry = scene.RunsFolder() + "/" + runs[0];
  if (c.refused) {
    EXPECT_EQ(Occurrences(run.err, kRefused + scene.KeepFolder() + "' " + c.refused), 1u) << run.err;
    EXPECT_EQ(NamesIn(entry), (Names{"journal", "old-1", "old-2"}));
    EXPECT_FALSE(test_support::Exists(scene.KeepFolder()));
  } else {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(NamesIn(entry), Names{"journal"});
    const Names kept_runs = NamesIn(scene.KeepFolder());
    ASSERT_EQ(kept_runs.size(), 1u);
    EXPECT_TRUE(kept_runs[0].starts_with(runs[0] + "-")) << kept_runs[0];
    const std::string kept = scene.KeepFolder() + "/" + kept_runs[0];
    EXPECT_EQ(NamesIn(kept), (Names{"old-1", "old-2"}));
    EXPECT_EQ(ReadFile(kept + "/old-1"), kOldA);
    EXPECT_EQ(ReadFile(kept + "/old-2"), kOldB);
    for (const std::string& folder : {scene.KeepFolder(), kept}) {
      EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << folder;
      EXPECT_EQ(OwnerOf(folder), c.runner) << folder;
    }
    // Nobody but the runner reads them.
    const uid_t other = c.runner == 0 ? test_support::kNobody : test_support::kNobody - 1;
    EXPECT_FALSE(test_support::CanOpenAs(other, kept + "/old-1", O_RDONLY));
  }
  EXPECT_TRUE(Holds(scene.Cli({"--list-runs"}).out, runs[0] + "\t")) << "listed";
  EXPECT_TRUE(Holds(scene.Cli({"--list-runs"}).out, "\t2\t2\tfinished\t")) << "undoable";

  const Outcome undo = scene.Cli({"--undo"});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  scene.ExpectFiles(kOldA, kOldB);
  EXPECT_EQ(NamesIn(scene.Work()), (Names{"a.txt", "b.txt"}));

  const Outcome forget = scene.Cli({"--forget", "all"});
  EXPECT_EQ(forget.exit_code, 0) << forget.err;
  EXPECT_EQ(NamesIn(scene.RunsFolder()), Names{});
  EXPECT_FALSE(test_support::Exists(scene.KeepFolder())) << "an emptied keep folder goes";
}

INSTANTIATE_TEST_SUITE_P(Runs, KeptAtItsTop, ::testing::ValuesIn(kKept), test_support::RowName());

// A file reached through a bind mount is kept at the bind mount's top, its
// own mount: a rename to the top of the file system's other mount would
// fail.
TEST(BindMount, AFileReachedThroughItIsKeptAtItsOwnTop) {
  OKIKAE_REQUIRE_ROOT();
  const Scene scene(Kind::Tmpfs, 0);
  fs::create_directory(scene.Top() + "/sub");
  const test_support::TempDir bound;
  ASSERT_EQ(::mount((scene.Top() + "/sub").c_str(), bound.Path().c_str(), nullptr, MS_BIND,
                    nullptr),
            0);
  bound.Write("a.txt", kOldA);
  const test_support::TempDir state;
  const auto cli = [&](std::vector<std::string> args) {
    return RunCli(Invocation{std::move(args), "", "C", bound.Path(), {{"XDG_STATE_HOME", state.Path()}}});
  };
  const Outcome run = cli({"-s", "foo", "-r", "bar", "a.txt"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(NamesIn(scene.Top()), (Names{"sub", "work"}));
  EXPECT_EQ(NamesIn(scene.Top() + "/sub"), (Names{".okikae-kept-0", "a.txt"}));
  EXPECT_EQ(cli({"--undo"}).exit_code, 0);
  EXPECT_EQ(bound.Read("a.txt"), kOldA);
  EXPECT_EQ(cli({"--forget", "all"}).exit_code, 0);
  EXPECT_EQ(NamesIn(scene.Top() + "/sub"), Names{"a.txt"});
  EXPECT_EQ(::umount2(bound.Path().c_str(), MNT_DETACH), 0);
}

// A run and its undo over files on two dozen file systems, each with its
// own keep folder, under a limit of 32 open files: neither holds a folder
// open for each.
TEST(OpenFileLimit, ARunAndItsUndoOverManyKeepFolders) {
  OKIKAE_REQUIRE_ROOT();
  constexpr int kFileSystems = 24;
  constexpr int kFilesEach = 20;
  std::vector<std::unique_ptr<test_support::SmallFileSystem>> systems;
  std::string list;
  for (int s = 0; s < kFileSystems; ++s) {
    systems.push_back(std::make_unique<test_support::SmallFileSystem>(std::size_t{4} << 20));
    for (int f = 0; f < kFilesEach; ++f) {
      list += systems[s]->Write("f" + std::to_string(f), "foo " + std::to_string(s) + "\n") + "\n";
    }
  }
  const test_support::TempDir dir;
  const test_support::TempDir state;
  const auto cli = [&](std::vector<std::string> args) {
    Invocation how{std::move(args), "", "C", dir.Path(), {{"XDG_STATE_HOME", state.Path()}}};
    how.open_files = 32;
    return RunCli(how);
  };
  const Outcome run = cli({"-s", "foo", "-r", "bar", "--files-from", dir.Write("list", list)});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const auto& system : systems) {
    EXPECT_EQ(NamesIn(system->Path() + "/.okikae-kept-0").size(), 1u) << system->Path();
  }
  const Outcome undo = cli({"--undo"});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  int wrong = 0;
  for (int s = 0; s < kFileSystems && wrong < 5; ++s) {
    for (int f = 0; f < kFilesEach && wrong < 5; ++f) {
      const bool back = systems[s]->Read("f" + std::to_string(f)) == "foo " + std::to_string(s) + "\n";
      if (!back) ++wrong;
      EXPECT_TRUE(back) << systems[s]->Path() << "/f" << f;
    }
  }
  EXPECT_EQ(cli({"--forget", "all"}).exit_code, 0);
  for (const auto& system : systems) {
    EXPECT_FALSE(test_support::Exists(system->Path() + "/.okikae-kept-0")) << system->Path();
  }
}

// ---- A keep folder planted by another user --------------------------------------

struct PlantedCase {
  const char* name;
  // Plants what holds the keep folder's name at `top`, as the row says.
  std::function<void(const Scene&)> plant;
  const char* says;
};

// Makes `path` as another user would, with `mode`.
void PlantFolder(const std::string& path, mode_t mode) {
  EXPECT_EQ(test_support::RunAsNobody([&] { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
}

const PlantedCase kPlanted[] = {
    {"ALinkToAFolderOfTheirs",
     [](const Scene& s) {
       PlantFolder(s.Top() + "/theirs", 0700);
       EXPECT_EQ(test_support::RunAsNobody([&] {
                   return ::symlink("theirs", s.KeepFolder().c_str()) == 0 ? 0 : 1;
                 }),
                 0);
     },
     "a link or another kind of file holds its name"},
    {"AFolderOfTheirs", [](const Scene& s) { PlantFolder(s.KeepFolder(), 0700); },
     "it belongs to another user"},
    {"AnOpenFolderOfTheirs", [](const Scene& s) { PlantFolder(s.KeepFolder(), 0777); },
     "it belongs to another user"},
    {"AnOpenFolderOfTheRunners",
     [](const Scene& s) {
       fs::create_directory(s.KeepFolder());
       EXPECT_EQ(::chmod(s.KeepFolder().c_str(), 0777), 0);
     },
     "others may use it"},
};

class PlantedKeepFolder : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedKeepFolder, IsRefusedAndTheRunCopiesSayingSoOnce) {
  OKIKAE_REQUIRE_ROOT();  // to mount, and to plant as another user
  const PlantedCase& c = GetParam();
  const Scene scene(Kind::Tmpfs, 0);
  c.plant(scene);
  // The top but the work folder.
  const auto top = [&] {
    auto seen = test_support::Snapshot(scene.Top());
    std::erase_if(seen, [](const auto& entry) { return entry.first.starts_with("work"); });
    return seen;
  };
  const auto planted = top();
  const mode_t planted_mode = ModeOf(scene.KeepFolder());
  scene.WriteFiles();

  const Outcome run = scene.Replace();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Occurrences(run.err, kRefused), 1u) << run.err;
  EXPECT_TRUE(Holds(run.err, kRefused + scene.KeepFolder() + "' (" + c.says + ")")) << run.err;
  scene.ExpectFiles(kNewA, kNewB);
  const Names runs = NamesIn(scene.RunsFolder());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(NamesIn(scene.RunsFolder() + "/" + runs[0]), (Names{"journal", "old-1", "old-2"}));

  const Outcome undo = scene.Cli({"--undo"});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  scene.ExpectFiles(kOldA, kOldB);
  EXPECT_EQ(scene.Cli({"--forget", "all"}).exit_code, 0);
  // Never used nor removed.
  EXPECT_EQ(top(), planted);
  EXPECT_EQ(ModeOf(scene.KeepFolder()), planted_mode);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedKeepFolder, ::testing::ValuesIn(kPlanted),
                         test_support::RowName());

// ---- A file system not mounted when its run is removed ---------------------------

// A run removed while the file system that holds its old files is not
// mounted (a stick pulled out) is said; its journal waits in the runs
// folder, out of the kept runs, and the old files go the next time the file
// system is there.
TEST(KeptOnAFileSystemNotMounted, IsSaidAndItsFilesGoTheNextTimeItIs) {
  OKIKAE_REQUIRE_ROOT();
  Scene scene(Kind::Ext4, 0);
  if (!scene.Mounted()) GTEST_SKIP() << "no ext4: " << scene.WhyNot();
  scene.WriteFiles();
  ASSERT_EQ(scene.Replace().exit_code, 0);
  const Names runs = NamesIn(scene.RunsFolder());
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(test_support::Exists(scene.KeepFolder()));

  ASSERT_TRUE(scene.Ext4().Unmount()) << scene.WhyNot();
  scene.WorkFrom("/");  // the work folder went with its file system
  const Outcome undo = scene.Cli({"--undo"});
  EXPECT_EQ(undo.exit_code, 1) << "its old contents are not there";
  const Outcome forget = scene.Cli({"--forget", runs[0]});
  EXPECT_EQ(forget.exit_code, 0) << forget.err;
  EXPECT_EQ(forget.out, "forgot run " + runs[0] + "\n");
  EXPECT_EQ(forget.err, "okikae-cli: run " + runs[0] + " keeps old files on '" + scene.Top() +
                            "', which is not mounted now: they are removed the next time it is\n");
  EXPECT_EQ(NamesIn(scene.RunsFolder()), Names{".pruned-" + runs[0]});
  EXPECT_EQ(NamesIn(scene.RunsFolder() + "/.pruned-" + runs[0]), Names{"journal"});
  EXPECT_FALSE(Holds(scene.Cli({"--list-runs"}).out, runs[0]));

  ASSERT_TRUE(scene.Ext4().MountAgain()) << scene.WhyNot();
  scene.WorkFrom(scene.Work());
  ASSERT_TRUE(test_support::Exists(scene.KeepFolder()));
  const Outcome again = scene.Cli({"--forget", "all"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(NamesIn(scene.RunsFolder()), Names{});
  EXPECT_FALSE(test_support::Exists(scene.KeepFolder()));
  scene.ExpectFiles(kNewA, kNewB);
}

// ---- A kill at each call ---------------------------------------------------------

struct Call {
  std::string thread;
  std::size_t at;
  std::string name;
};

std::vector<Call> CallsInLog(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, std::size_t> by_thread;
  for (const std::string& line : Lines(log)) {
    const std::size_t space = line.find(' ');
    Call call{line.substr(0, space), 0, line.substr(space + 1)};
    call.at = ++by_thread[call.thread];
    calls.push_back(std::move(call));
  }
  return calls;
}

// A run whose old files are kept by a rename at the top of their ext4 file
// system, killed before each of its calls in turn: each file is old or new
// and whole, an undo puts every rewritten one back, and removing the run
// leaves nothing at the top.
TEST(EachCallKilled, ARunThatKeepsByRenameLeavesFilesAnUndoPutsBack) {
  OKIKAE_REQUIRE_ROOT();
  Scene scene(Kind::Ext4, 0);
  if (!scene.Mounted()) GTEST_SKIP() << "no ext4: " << scene.WhyNot();
  const test_support::TempDir log;
  scene.WriteFiles();
  ASSERT_EQ(scene.ReplaceOnOneWorker(WithFaultShim({{"OKIKAE_SHIM_LOG", log / "calls"}})).exit_code, 0);
  ASSERT_EQ(scene.Cli({"--forget", "all"}).exit_code, 0);
  ASSERT_FALSE(test_support::Exists(scene.KeepFolder()));
  const std::vector<Call> calls = CallsInLog(log.Read("calls"));
  ASSERT_GT(calls.size(), 20u);
  bool any_rename_at_top = false;
  for (const Call& call : calls) {
    SCOPED_TRACE("killed before " + call.thread + " call " + std::to_string(call.at) + " (" +
                 call.name + ")");
    scene.WriteFiles();
    const Outcome killed = scene.ReplaceOnOneWorker(WithFaultShim({{"OKIKAE_SHIM_THREAD", call.thread},
                                                        {"OKIKAE_SHIM_AT", std::to_string(call.at)},
                                                        {"OKIKAE_SHIM_SIGNAL", "9"}}));
    // The journal's thread makes a number of calls that differs from run to
    // run: one picked past its last never comes.
    if (call.thread == "journal" && killed.exit_code == 0) {
      ASSERT_EQ(scene.Cli({"--forget", "all"}).exit_code, 0);
      continue;
    }
    EXPECT_EQ(killed.signal, SIGKILL);
    const std::string a = ReadFile(scene.Work() + "/a.txt");
    const std::string b = ReadFile(scene.Work() + "/b.txt");
    EXPECT_TRUE(a == kOldA || a == kNewA) << a;
    EXPECT_TRUE(b == kOldB || b == kNewB) << b;
    any_rename_at_top = any_rename_at_top || test_support::Exists(scene.KeepFolder());
    if (a != kOldA || b != kOldB) {
      const Outcome undo = scene.Cli({"--undo"});
      EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
    }
    scene.ExpectFiles(kOldA, kOldB);
    // At most the hidden name of a new content between its naming and its
    // swap, which no undo takes for an old content.
    Names left = NamesIn(scene.Work());
    std::erase_if(left, [](const std::string& name) { return name == "a.txt" || name == "b.txt"; });
    EXPECT_LE(left.size(), 1u);
    for (const std::string& name : left) {
      EXPECT_NE(name.find(".okikae-"), std::string::npos) << name;
      fs::remove(scene.Work() + "/" + name);
    }
    const Outcome forget = scene.Cli({"--forget", "all"});
    EXPECT_EQ(forget.exit_code, 0) << forget.err;
    EXPECT_EQ(NamesIn(scene.Top()), (Names{"lost+found", "work"})) << "nothing left at the top";
  }
  EXPECT_TRUE(any_rename_at_top);
}

}  // namespace
}  // namespace okikae::cli
