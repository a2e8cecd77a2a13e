// A listed file that lies where okikae keeps old contents (the state folder,
// its runs folder, a kept run's journal and old contents, the runner's keep
// folder at the top of a file's own mount) is refused by name, however its
// path is spelt: the kept run stays listed and undoable.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "files/keep_folder.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::cli {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;

constexpr const char* kOld = "foo\n";
constexpr const char* kKeptSays = "where this program keeps old contents";

// A run kept in a state folder of the test's own: a.txt rewritten, its old
// content kept as old-1 beside the run's journal.
class KeptRunScene {
 public:
  KeptRunScene() {
    folder_.Write("a.txt", kOld);
    const Outcome kept = RunCli({{"-s", "foo", "-r", "bar", "a.txt"}, "", "C", folder_.Path()});
    EXPECT_EQ(kept.exit_code, 0) << kept.err;
    const std::vector<std::string> runs = test_support::NamesIn(state_.RunsFolder());
    EXPECT_EQ(runs.size(), 1u);
    if (!runs.empty()) run_ = runs.front();
  }
  const TempDir& Folder() const { return folder_; }
  const test_support::StateHome& State() const { return state_; }
  // The kept run's folder.
  std::string Run() const { return state_.RunsFolder() + "/" + run_; }
  // The kept run's line of --list-runs.
  std::string ListedLine() const {
    const std::string listed = RunCli({{"--list-runs"}, "", "C", folder_.Path()}).out;
    const std::size_t begin = listed.find("\n" + run_ + "\t");
    if (begin == std::string::npos) return {};
    return listed.substr(begin + 1, listed.find('\n', begin + 1) - begin - 1);
  }

 private:
  TempDir folder_;
  test_support::StateHome state_;
  std::string run_;
};

struct KeepFolderCase {
  const char* name;
  // The path to list, made as the row needs it.
  std::function<std::string(const KeptRunScene&)> listed;
  bool files_from = false;
  std::vector<std::string> options = {};
  std::vector<std::string> before = {};  // listed before the path
};

const KeepFolderCase kKeepFolders[] = {
    {"TheRunsJournal", [](const KeptRunScene& s) { return s.Run() + "/journal"; }, true},
    {"AKeptOldContent", [](const KeptRunScene& s) { return s.Run() + "/old-1"; }},
    {"ThroughALinkedFolder",
     [](const KeptRunScene& s) {
       fs::create_symlink(s.State().Path(), s.Folder() / "home");
       return "home/okikae/runs/" + fs::path(s.Run()).filename().string() + "/old-1";
     }},
    {"SpeltWithDots",
     [](const KeptRunScene& s) {
       return s.Run() + "/../" + fs::path(s.Run()).filename().string() + "/old-1";
     }},
    {"ALinkToAKeptFile",
     [](const KeptRunScene& s) {
       fs::create_symlink(s.Run() + "/old-1", s.Folder() / "link.txt");
       return std::string("link.txt");
     }},
    {"InTheStateFolder",
     [](const KeptRunScene& s) {
       test_support::WriteFile(s.State().Folder() + "/x", kOld);
       return s.State().Folder() + "/x";
     }},
    {"InTheRunsFolder",
     [](const KeptRunScene& s) {
       test_support::WriteFile(s.State().RunsFolder() + "/x", kOld);
       return s.State().RunsFolder() + "/x";
     },
     true},
    {"WithBackups", [](const KeptRunScene& s) { return s.Run() + "/old-1"; }, false, {"-b"}, {"a.txt"}},
};

class KeepFolder : public ::testing::TestWithParam<KeepFolderCase> {};

TEST_P(KeepFolder, FileInItIsRefusedByNameAndTheRunStaysUndoable) {
  const KeepFolderCase& c = GetParam();
  const KeptRunScene scene;
  const std::string path = c.listed(scene);
  const std::string journal = ReadFile(scene.Run() + "/journal");
  const std::string listed_before = scene.ListedLine();
  ASSERT_NE(listed_before, "");
  const std::string full = fs::path(path).is_absolute() ? path : scene.Folder() / path;
  const std::string bytes = ReadFile(full);

  const std::vector<std::string> kept_names = test_support::NamesIn(scene.Run());
  std::vector<std::string> args{"-s", "foo", "-r", "bar"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  std::vector<std::string> listed = c.before;
  listed.push_back(path);
  std::string list;
  if (c.files_from) {
    args.insert(args.end(), {"--files-from", "-"});
    for (const std::string& entry : listed) list += entry + "\n";
  } else {
    args.insert(args.end(), listed.begin(), listed.end());
  }
  const Outcome outcome = RunCli({args, list, "C", scene.Folder().Path()});

  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("'" + path + "'"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(kKeptSays), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadFile(full), bytes);
  EXPECT_EQ(ReadFile(scene.Run() + "/journal"), journal);
  EXPECT_EQ(test_support::NamesIn(scene.Run()), kept_names);
  EXPECT_FALSE(test_support::Exists(scene.Folder() / "a.txt.bak"));
  EXPECT_EQ(scene.ListedLine(), listed_before);
  const Outcome undo = RunCli({{"--undo"}, "", "C", scene.Folder().Path()});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(scene.Folder().Read("a.txt"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Spellings, KeepFolder, ::testing::ValuesIn(kKeepFolders),
                         test_support::RowName());

// A kept run's folder mounted elsewhere shows its old contents with no runs
// folder above them: they are refused all the same, and the run stays
// undoable.
TEST(KeptRunMountedElsewhere, ItsOldContentIsRefusedByName) {
  OKIKAE_REQUIRE_ROOT();  // to mount
  const test_support::SmallFileSystem own_mounts(std::size_t{1} << 20);  // mounts of the test's own
  const KeptRunScene scene;
  const std::string view = scene.Folder() / "view";
  fs::create_directory(view);
  ASSERT_EQ(::mount(scene.Run().c_str(), view.c_str(), nullptr, MS_BIND, nullptr), 0);
  const std::string bytes = ReadFile(view + "/old-1");
  const Outcome outcome =
      RunCli({{"-s", "foo", "-r", "bar", "view/old-1"}, "", "C", scene.Folder().Path()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("'view/old-1'"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(kKeptSays), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadFile(view + "/old-1"), bytes);
  ::umount2(view.c_str(), MNT_DETACH);
  const Outcome undo = RunCli({{"--undo"}, "", "C", scene.Folder().Path()});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(scene.Folder().Read("a.txt"), kOld);
}

// Beside the state folder is not in it.
TEST(KeepFolderNeighbour, IsRewritten) {
  const KeptRunScene scene;
  const std::string path = scene.State().Path() + "/beside.txt";
  test_support::WriteFile(path, kOld);
  const Outcome outcome =
      RunCli({{"-s", "foo", "-r", "bar", path}, "", "C", scene.Folder().Path()});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(ReadFile(path), "bar\r\n");
}

// The runner's keep folder at the top of another file system, as a run
// makes it there: what lies in it, or in a run's folder in it, is refused by
// name, also read from a list that a search of that file system writes.
TEST(KeepFolderAtAMountsTop, ItsFilesAreRefusedByName) {
  OKIKAE_REQUIRE_ROOT();  // to mount
  const test_support::SmallFileSystem disk(std::size_t{1} << 20);
  const test_support::StateHome state;
  const std::string keep = KeepFolderName(::geteuid());
  fs::create_directories(disk / (keep + "/20270103-170000"));
  for (const std::string& name : {keep + "/20270103-170000/old-1", keep + "/old-2"}) {
    disk.Write(name, kOld);
    const Outcome outcome =
        RunCli({{"-s", "foo", "-r", "bar", "--files-from", "-"}, name + "\n", "C", disk.Path()});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("'" + name + "'"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(kKeptSays), std::string::npos) << outcome.err;
    EXPECT_EQ(disk.Read(name), kOld);
  }
}

}  // namespace
}  // namespace okikae::cli
