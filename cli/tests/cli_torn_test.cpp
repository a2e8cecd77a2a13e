// A save in place killed in the middle of its write leaves the file torn
// and its old content in a copy in the state folder. What later runs, undos
// and rollbacks make of that copy: it is the file's only while the file is
// the very one the kill left (inode numbers are handed out again once a file
// is gone, readily on ext4), as the kill left it (the owner may have written
// since), and a copy of an earlier version, which does not tell, is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "cli/tests/test_texts.h"
#include "testsupport/ext4_file_system.h"
#include "testsupport/privileges.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;
using test_support::kNobody;
using test_support::ReadFile;
using test_support::StateHome;

// Three mebibytes of lines that the run makes longer: its third write in
// place is two mebibytes in.
std::string OldContent() {
  std::string old;
  for (int i = 0; i < 1 << 19; ++i) old += "foo " + std::to_string(i % 10) + "\n";
  return old;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// kNobody's file with two names in a folder of theirs, under `top`, which
// root rewrites in place; root's state folder is a test's own.
class TornScene {
 public:
  explicit TornScene(const std::string& top) : top_(top) {
    fs::create_directory(Mine());
    test_support::WriteFile(File(), OldContent());
    fs::create_hard_link(File(), Mine() + "/g.txt");
    for (const std::string& path : {Mine(), File()}) {
      EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    inode_ = InodeOf(File());
  }

  std::string Mine() const { return top_ + "/u"; }
  std::string File() const { return Mine() + "/f.txt"; }
  ino_t Inode() const { return inode_; }
  const StateHome& State() const { return state_; }

  Invocation Cli(std::vector<std::string> args, Env env = {}) const {
    env.emplace_back("XDG_STATE_HOME", state_.Path());
    return Invocation{std::move(args), "", "C", "/", std::move(env)};
  }
  // Root's run over the file, killed at its third write in place.
  void KillARun(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-s", "foo", "-r", "bar", File()});
    const Outcome killed = RunCli(Cli(args, WithFaultShim({{"OKIKAE_SHIM_ONLY", "pwrite"},
                                                           {"OKIKAE_SHIM_THREAD", "main"},
                                                           {"OKIKAE_SHIM_AT", "3"},
                                                           {"OKIKAE_SHIM_SIGNAL", "9"}})));
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    const std::string torn = ReadFile(File());
    ASSERT_TRUE(torn.starts_with("bar 0\r\n") && torn != OldContent());
    ASSERT_EQ(state_.Copies().size(), 1u);
  }
  // The run the kill left, the only one kept.
  std::string RunId() const {
    const Outcome listed = RunCli(Cli({"--list-runs"}));
    const std::vector<std::string> lines = Lines(listed.out);
    return lines.size() == 2 ? lines[1].substr(0, lines[1].find('\t')) : std::string();
  }

 private:
  std::string top_;
  StateHome state_;
  ino_t inode_ = 0;
};

// Root's own new file, secret, made until it gets the inode number `wanted`:
// ext4 hands a freed number out again to the next file it makes.
std::optional<std::string> RootFileWithInode(const std::string& folder, ino_t wanted) {
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  for (int i = 0; i < 64; ++i) {
    const std::string path = folder + "/secret-" + std::to_string(i) + ".txt";
    test_support::WriteFile(path, "root's secret\n");
    ::chmod(path.c_str(), 0600);
    if (InodeOf(path) == wanted) return path;
  }
  return std::nullopt;
}

int AsNobody(const std::function<int()>& body) { return test_support::RunAsNobody(body); }

struct PutBackCase {
  const char* name;
  std::vector<std::string> killed_with;  // the killed run's options
  bool by_undo;  // else by the next run, which rolls an all-or-nothing run back
};

class TakenInode : public ::testing::TestWithParam<PutBackCase> {};

// The user removes both names of their torn file, root's next file takes its
// inode number, and the user puts a link to it where their file was: the
// undo, or the rollback, refuses the file by name and root's file keeps its
// content; the copy stays.
TEST_P(TakenInode, ARootFileThatTookTheNumberIsNotWrittenOver) {
  OKIKAE_REQUIRE_ROOT();
  test_support::Ext4FileSystem ext4(std::size_t{64} << 20);
  if (!ext4.Mounted()) GTEST_SKIP() << "no ext4: " << ext4.WhyNot();
  const TornScene scene(ext4.Path());
  scene.KillARun(GetParam().killed_with);
  const std::string run = scene.RunId();
  ASSERT_FALSE(run.empty());
  ASSERT_EQ(AsNobody([&] {
              return ::unlink(scene.File().c_str()) == 0 &&
                             ::unlink((scene.Mine() + "/g.txt").c_str()) == 0
                         ? 0
                         : 1;
            }),
            0);
  const std::optional<std::string> secret = RootFileWithInode(ext4 / "root", scene.Inode());
  if (!secret) GTEST_SKIP() << "ext4 gave the number to no new file";
  ASSERT_EQ(AsNobody([&] { return ::symlink(secret->c_str(), scene.File().c_str()); }), 0);

  const Outcome after =
      GetParam().by_undo
          ? RunCli(scene.Cli({"--undo", run}))
          : RunCli(scene.Cli({"-s", "x", "-r", "y", ext4.Write("root/other.txt", "x\n")}));
  EXPECT_EQ(ReadFile(*secret), "root's secret\n") << after.err;
  EXPECT_TRUE(Holds(after.err, "'" + scene.File() + "' changed since run '" + run + "'"))
      << after.err;
  if (GetParam().by_undo) EXPECT_NE(after.exit_code, 0);
  EXPECT_EQ(scene.State().Copies().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TakenInode,
    ::testing::Values(PutBackCase{"Undo", {}, true},
                      PutBackCase{"RollbackOfAllOrNothing", {"--all-or-nothing"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder on the test's tmpfs that kNobody may reach.
class OpenFolder {
 public:
  OpenFolder() { ::chmod(dir_.Path().c_str(), 0755); }
  const std::string& Path() const { return dir_.Path(); }

 private:
  test_support::TempDir dir_;
};

int AppendAsNobody(const std::string& path, const std::string& line) {
  return AsNobody([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool written =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    return written ? 0 : 1;
  });
}

// The owner adds a line to their torn file after the kill: the undo refuses
// it by name, as any file changed since its run, and the line stays.
TEST(ChangedSinceTheKill, ALineTheOwnerAddedIsKept) {
  OKIKAE_REQUIRE_ROOT();
  const OpenFolder top;
  const TornScene scene(top.Path());
  scene.KillARun();
  const std::string run = scene.RunId();
  ASSERT_EQ(AppendAsNobody(scene.File(), "mine\n"), 0);
  const Outcome undone = RunCli(scene.Cli({"--undo", run}));
  EXPECT_NE(undone.exit_code, 0);
  EXPECT_TRUE(Holds(undone.err, "'" + scene.File() + "' changed since run '" + run + "'"))
      << undone.err;
  EXPECT_TRUE(Holds(undone.out, "0 put back, 1 refused")) << undone.out;
  EXPECT_TRUE(ReadFile(scene.File()).ends_with("mine\n"));
  EXPECT_EQ(scene.State().Copies().size(), 1u);
}

// Left as the kill left it, the torn file is a file of the run still to
// put back: the list of runs counts it, a plain undo chooses that run and
// puts its old content back, and the copy goes.
TEST(AsTheKillLeftIt, APlainUndoPutsItBackAndTheListCountsIt) {
  OKIKAE_REQUIRE_ROOT();
  const OpenFolder top;
  const TornScene scene(top.Path());
  scene.KillARun();
  const Outcome listed = RunCli(scene.Cli({"--list-runs"}));
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  EXPECT_TRUE(lines[1].find("\t1\t1\t") != std::string::npos) << lines[1];
  const Outcome undone = RunCli(scene.Cli({"--undo"}));
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_TRUE(Holds(undone.out, "1 put back, 0 refused")) << undone.out;
  EXPECT_TRUE(ReadFile(scene.File()) == OldContent());
  EXPECT_EQ(InodeOf(scene.Mine() + "/g.txt"), scene.Inode());
  EXPECT_TRUE(scene.State().Copies().empty());
}

// A run kept no journal, its file was removed, and a new file of root's
// took the number: that file is rewritten as any file, not refused as left
// unfinished with the advice to copy another file's old content over it.
TEST(TakenNumber, ANewFileWithTheNumberIsRewrittenAsAnyFile) {
  OKIKAE_REQUIRE_ROOT();
  test_support::Ext4FileSystem ext4(std::size_t{64} << 20);
  if (!ext4.Mounted()) GTEST_SKIP() << "no ext4: " << ext4.WhyNot();
  const TornScene scene(ext4.Path());
  scene.KillARun({"--no-undo"});
  fs::remove(scene.File());
  fs::remove(scene.Mine() + "/g.txt");
  const std::optional<std::string> fresh = RootFileWithInode(ext4 / "root", scene.Inode());
  if (!fresh) GTEST_SKIP() << "ext4 gave the number to no new file";
  const Outcome run = RunCli(scene.Cli({"-s", "secret", "-r", "public", *fresh}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(*fresh), "root's public\r\n");
}

// Killed while an earlier large file streams, before a file with two names
// had its turn: that file was never touched and has no copy, so the edit
// its owner makes afterwards is rewritten by the next run as any file.
TEST(NotYetReached, AFileTheRunNeverTouchedLeavesNoCopy) {
  OKIKAE_REQUIRE_ROOT();
  const OpenFolder top;
  const TornScene scene(top.Path());
  const std::string big = top.Path() + "/big.txt";
  std::string large;
  for (int i = 0; i < 3 << 20; ++i) large += "foo\n";
  test_support::WriteFile(big, large);
  const Outcome killed = RunCli(scene.Cli({"-s", "foo", "-r", "bar", big, scene.File()},
                                          WithFaultShim({{"OKIKAE_SHIM_ONLY", "renameat2"},
                                                         {"OKIKAE_SHIM_THREAD", "main"},
                                                         {"OKIKAE_SHIM_AT", "1"},
                                                         {"OKIKAE_SHIM_SIGNAL", "9"}})));
  ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
  EXPECT_TRUE(ReadFile(scene.File()) == OldContent());
  EXPECT_TRUE(scene.State().Copies().empty());
  ASSERT_EQ(AppendAsNobody(scene.File(), "foo mine\n"), 0);
  const Outcome next = RunCli(scene.Cli({"-s", "foo", "-r", "bar", scene.File()}));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_TRUE(ReadFile(scene.File()).ends_with("\r\nbar mine\r\n"));
}

// An undo that puts a torn file back removes the copy it came from and the
// path beside it; each of its removals failed in turn: wherever the file is
// back and a name of a copy stays in the state folder (the one it came from,
// or the one its own save in place made), the undo does not exit 0 and names
// what stayed.
TEST(AsTheKillLeftIt, AnUndoSaysACopyItCouldNotRemove) {
  OKIKAE_REQUIRE_ROOT();
  std::size_t left_seen = 0;
  for (int at = 1; at <= 8; ++at) {
    SCOPED_TRACE("removal " + std::to_string(at) + " fails");
    const OpenFolder top;
    const TornScene scene(top.Path());
    scene.KillARun();
    const Outcome undone =
        RunCli(scene.Cli({"--undo", scene.RunId()}, WithFaultShim({{"OKIKAE_SHIM_ONLY", "unlinkat"},
                                                                  {"OKIKAE_SHIM_THREAD", "main"},
                                                                  {"OKIKAE_SHIM_AT", std::to_string(at)},
                                                                  {"OKIKAE_SHIM_ERRNO", "5"}})));
    if (ReadFile(scene.File()) != OldContent()) continue;
    const std::vector<std::string> entries = scene.State().Entries();
    for (const std::string& name : entries) {
      if (name == "runs") continue;
      ++left_seen;
      // A copy that stayed is named itself, its path beside it.
      const std::string copy = name.substr(0, name.size() - 5);
      const bool with_copy =
          name.ends_with(".path") && std::find(entries.begin(), entries.end(), copy) != entries.end();
      EXPECT_NE(undone.exit_code, 0) << name << " stayed: " << undone.err;
      EXPECT_TRUE(Holds(undone.err, "'" + scene.State().Folder() + "/" + (with_copy ? copy : name) +
                                        "'"))
          << undone.err;
    }
  }
  EXPECT_GT(left_seen, 0u) << "no name of the copy ever stayed";
}

// A copy under the name an earlier version gave, with the file's path alone
// beside it, cannot tell whether it is the file's: the file is refused, the
// copy named and kept, and the message leaves it to the user.
TEST(EarlierVersion, ACopyThatDoesNotTellIsRefusedAndKept) {
  const OpenFolder top;
  const TornScene scene(top.Path());
  struct stat st {};
  ASSERT_EQ(::stat(scene.File().c_str(), &st), 0);
  const std::string folder = scene.State().Folder();
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  const std::string copy = folder + "/." + std::to_string(st.st_dev) + "-" +
                           std::to_string(st.st_ino) + ".f.txt.okikae-abcdefghijkl";
  test_support::WriteFile(copy, OldContent());
  test_support::WriteFile(copy + ".path", scene.File() + "\n");
  ::chmod(copy.c_str(), 0600);
  const Outcome run = RunCli(scene.Cli({"-s", "foo", "-r", "bar", scene.File()}));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Holds(run.err, "may have been left unfinished by an earlier version")) << run.err;
  EXPECT_TRUE(Holds(run.err, "'" + copy + "'")) << run.err;
  EXPECT_TRUE(ReadFile(scene.File()) == OldContent());
  EXPECT_TRUE(fs::exists(copy));
}

// The same copy met by an undo of the killed run: refused, not trusted for
// its inode number, and kept.
TEST(EarlierVersion, AnUndoRefusesACopyThatDoesNotTellAndKeepsIt) {
  OKIKAE_REQUIRE_ROOT();
  const OpenFolder top;
  const TornScene scene(top.Path());
  scene.KillARun();
  const std::string run = scene.RunId();
  const std::string copy = scene.State().Folder() + "/" + scene.State().Copies().front();
  test_support::WriteFile(copy + ".path", scene.File() + "\n");
  const std::string torn = ReadFile(scene.File());
  const Outcome undone = RunCli(scene.Cli({"--undo", run}));
  EXPECT_NE(undone.exit_code, 0);
  EXPECT_TRUE(Holds(undone.err, "may have been left unfinished by an earlier version")) << undone.err;
  EXPECT_TRUE(ReadFile(scene.File()) == torn);
  EXPECT_TRUE(fs::exists(copy));
}

}  // namespace
}  // namespace okikae::cli
