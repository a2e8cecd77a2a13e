// Files okikae-cli refuses, and what it says of them: nothing but a regular
// file is ever opened, a file saved in place needs a state folder that is the
// runner's alone, a copy an unfinished save left stops later runs, and a
// name that stays behind a save is said. Every refusal names the file and
// the reason, exits 1 and leaves the bytes as they were.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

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
using test_support::TempDir;

constexpr const char* kOld = "foo\n";
constexpr const char* kNew = "bar\r\n";

Invocation Replace(const TempDir& folder, std::vector<std::string> paths,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
  std::vector<std::string> args{"-s", "foo", "-r", "bar"};
  args.insert(args.end(), paths.begin(), paths.end());
  return Invocation{args, "", "C", folder.Path(), std::move(env)};
}

// ---- Nothing but a regular file is opened ------------------------------------

// A writer blocked on opening a FIFO for writing: it goes on only when a
// reader opens the FIFO.
class BlockedWriter {
 public:
  explicit BlockedWriter(const std::string& fifo) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      ::_exit(fd >= 0 && ::write(fd, "hello", 5) == 5 ? 0 : 1);
    }
  }
  ~BlockedWriter() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool StillBlocked() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    done_ = true;
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

struct SpecialFileCase {
  const char* name;
  std::vector<std::string> options;  // before the path
  std::function<std::string(const TempDir&)> make;  // the path to list
  const char* says;
};

const SpecialFileCase kSpecialFiles[] = {
    {"Fifo", {}, [](const TempDir& d) { ::mkfifo((d / "fifo").c_str(), 0666); return d / "fifo"; },
     "it is a FIFO, not a regular file"},
    {"FifoDryRun", {"-n"},
     [](const TempDir& d) { ::mkfifo((d / "fifo").c_str(), 0666); return d / "fifo"; },
     "it is a FIFO, not a regular file"},
    {"FifoThroughALink", {},
     [](const TempDir& d) {
       ::mkfifo((d / "fifo").c_str(), 0666);
       fs::create_symlink("fifo", d / "link");
       return d / "link";
     },
     "it is a FIFO, not a regular file"},
    {"Socket", {},
     [](const TempDir& d) {
       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = d / "socket";
       path.copy(address.sun_path, sizeof address.sun_path - 1);
       (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
       ::close(fd);
       return path;
     },
     "it is a socket, not a regular file"},
    {"Device", {}, [](const TempDir&) { return std::string("/dev/null"); },
     "it is a device, not a regular file"},
    {"FileWithATrailingSlash", {},
     [](const TempDir& d) { return d.Write("a.txt", kOld) + "/"; }, "Not a directory"},
    {"Folder", {}, [](const TempDir& d) { return d.Path(); }, "Is a directory"},
};

class SpecialFile : public ::testing::TestWithParam<SpecialFileCase> {};

TEST_P(SpecialFile, IsRefusedWithItsKindBeforeAnythingOpensIt) {
  const SpecialFileCase& c = GetParam();
  const TempDir folder;
  const std::string path = c.make(folder);
  const bool fifo = fs::is_fifo(path);
  std::optional<BlockedWriter> writer;
  if (fifo) writer.emplace(path);
  std::vector<std::string> args = c.options;
  for (const char* a : {"-s", "foo", "-r", "bar"}) args.emplace_back(a);
  args.push_back(path);
  const Outcome outcome = RunCli({args, "", "C", folder.Path()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("'" + path + "'"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  if (fifo) {
    // Opening the FIFO for reading would have let the writer go on.
    ::usleep(100000);
    EXPECT_TRUE(writer->StillBlocked()) << "the run opened the FIFO";
  }
  if (fs::exists(folder / "a.txt")) {
    EXPECT_EQ(folder.Read("a.txt"), kOld);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFile, ::testing::ValuesIn(kSpecialFiles),
                         test_support::RowName());

// ---- The state folder of a file saved in place --------------------------------

// A file with two names, which only an in-place save keeps one file; the
// state folder home the test spoils in one way or another.
class InPlaceScene {
 public:
  InPlaceScene() {
    folder_.Write("a.txt", kOld);
    fs::create_hard_link(folder_ / "a.txt", folder_ / "b.txt");
  }
  const TempDir& Folder() const { return folder_; }
  std::string Home() const { return home_.Path(); }
  std::string StateFolder() const { return home_ / "okikae"; }

 private:
  TempDir folder_;
  TempDir home_;
};

struct StateFolderCase {
  const char* name;
  // Spoils the state folder `folder` (not yet made); returns XDG_STATE_HOME.
  std::function<std::string(const InPlaceScene&, std::optional<test_support::SmallFileSystem>&)>
      spoil;
  const char* says;
};

const StateFolderCase kStateFolders[] = {
    {"OpenToOthers",
     [](const InPlaceScene& s, auto&) {
       fs::create_directory(s.StateFolder());
       ::chmod(s.StateFolder().c_str(), 0777);
       // What another user would plant there, under any name.
       test_support::WriteFile(s.StateFolder() + "/planted", "not yours\n");
       return s.Home();
     },
     "is open to other users"},
    {"AnotherUsers",
     [](const InPlaceScene& s, auto&) {
       fs::create_directory(s.StateFolder());
       ::chmod(s.StateFolder().c_str(), 0700);
       if (::chown(s.StateFolder().c_str(), test_support::kNobody, test_support::kNobody) != 0) {
         return std::string();
       }
       return s.Home();
     },
     "is another user's"},
    {"ALink",
     [](const InPlaceScene& s, auto&) {
       fs::create_directory(s.Home() + "/elsewhere");
       ::chmod((s.Home() + "/elsewhere").c_str(), 0700);
       fs::create_symlink("elsewhere", s.StateFolder());
       return s.Home();
     },
     "is a link or a file, not a folder"},
    {"AFile",
     [](const InPlaceScene& s, auto&) {
       test_support::WriteFile(s.StateFolder(), "");
       return s.Home();
     },
     "is a link or a file, not a folder"},
    {"Full",
     [](const InPlaceScene&, std::optional<test_support::SmallFileSystem>& disk) {
       disk.emplace(std::size_t{1} << 20);
       fs::create_directory(*disk / "okikae");
       ::chmod((*disk / "okikae").c_str(), 0700);
       disk->FillUp("filler");
       return disk->Path();
     },
     "cannot hold a copy of it: No space left on device"},
    {"HomeReadOnly",
     [](const InPlaceScene&, std::optional<test_support::SmallFileSystem>& disk) {
       disk.emplace(std::size_t{1} << 20);
       disk->MakeReadOnly();
       return disk->Path();
     },
     "cannot hold a copy of it: Read-only file system"},
};

class StateFolder : public ::testing::TestWithParam<StateFolderCase> {};

TEST_P(StateFolder, ThatIsNotTheRunnersAloneRefusesTheInPlaceSaveAndSaysWhy) {
  OKIKAE_REQUIRE_ROOT();  // to chown, and to mount a full or read-only one
  const StateFolderCase& c = GetParam();
  const InPlaceScene scene;
  std::optional<test_support::SmallFileSystem> disk;
  const std::string state_home = c.spoil(scene, disk);
  ASSERT_FALSE(state_home.empty());
  const std::string state_folder = state_home + "/okikae";
  const auto before = test_support::Snapshot(state_home);
  const Outcome outcome =
      RunCli(Replace(scene.Folder(), {"a.txt"}, {{"XDG_STATE_HOME", state_home}}));
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("cannot save file 'a.txt' in place: the state folder '" +
                             state_folder + "'"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  EXPECT_EQ(scene.Folder().Read("a.txt"), kOld);
  EXPECT_EQ(scene.Folder().Read("b.txt"), kOld);
  EXPECT_EQ(NamesIn(scene.Folder().Path()), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(test_support::Snapshot(state_home), before) << "the state folder was changed";
}

INSTANTIATE_TEST_SUITE_P(Spoilt, StateFolder, ::testing::ValuesIn(kStateFolders),
                         test_support::RowName());

// ---- A name that stays behind a save ------------------------------------------

std::vector<std::pair<std::string, std::string>> FailingFirst(const std::string& call,
                                                              const std::string& state_home) {
  return WithFaultShim({{"OKIKAE_SHIM_ONLY", call},
                        {"OKIKAE_SHIM_THREAD", "main"},
                        {"OKIKAE_SHIM_AT", "1"},
                        {"OKIKAE_SHIM_ERRNO", std::to_string(EIO)},
                        {"XDG_STATE_HOME", state_home}});
}

// The old file's hidden name after a swap, or the recovery copy after an
// in-place save, cannot be removed: the file holds its new content, and the
// run says so, names what stayed and does not exit 0.
TEST(SavedButANameStayed, IsSaidAndNeverExitsZero) {
  struct Row {
    const char* name;
    bool two_names;
    const char* says;
  };
  for (const Row& row : {Row{"swap", false, "its old content could not be removed and is left "
                                            "beside it as '"},
                         Row{"in place", true, "the copy of its old content could not be "
                                               "removed: remove '"}}) {
    SCOPED_TRACE(row.name);
    const TempDir folder;
    const TempDir state;
    folder.Write("a.txt", kOld);
    if (row.two_names) fs::create_hard_link(folder / "a.txt", folder / "b.txt");
    // Without a journal the old content goes; a journal would keep it instead.
    const Outcome outcome =
        RunCli(Replace(folder, {"--no-undo", "a.txt"}, FailingFirst("unlinkat", state.Path())));
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("file 'a.txt' was saved, but"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(row.says), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Input/output error"), std::string::npos) << outcome.err;
    EXPECT_EQ(folder.Read("a.txt"), kNew);
    // What stayed is the old content, where the message says.
    const std::string left = outcome.err.substr(outcome.err.find(row.says) + std::string(row.says).size());
    const std::string left_path = left.substr(0, left.find('\''));
    EXPECT_EQ(ReadFile(left_path), kOld) << left_path;
  }
}

// With a journal, the old content moves into the run's entry instead; when
// that move fails, the file is saved all the same, the old content goes as
// without a journal, and the run says the file cannot be undone.
TEST(OldContentNotKept, IsSaidAndTheFileIsSaved) {
  for (const bool two_names : {false, true}) {
    SCOPED_TRACE(two_names ? "in place" : "swap");
    const TempDir folder;
    const TempDir state;
    folder.Write("a.txt", kOld);
    if (two_names) fs::create_hard_link(folder / "a.txt", folder / "b.txt");
    const Outcome outcome = RunCli(Replace(folder, {"a.txt"}, FailingFirst("renameat", state.Path())));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("cannot be undone: its old content could not be kept"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(folder.Read("a.txt"), kNew);
    EXPECT_EQ(NamesIn(folder.Path()), two_names ? (Names{"a.txt", "b.txt"}) : Names{"a.txt"});
  }
}

// ---- A bind-mounted file ---------------------------------------------------------

// A file mounted over another name elsewhere, listed by its own name, keeps
// being the file both names show: it is rewritten in place.
TEST(BindMountedFile, ListedByItsSourceNameIsRewrittenForBothNames) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem disk(std::size_t{1} << 20);  // a private mount namespace
  const TempDir state;
  disk.Write("source.txt", kOld);
  disk.Write("view.txt", "");
  ASSERT_EQ(::mount((disk / "source.txt").c_str(), (disk / "view.txt").c_str(), nullptr, MS_BIND,
                    nullptr),
            0);
  const ino_t inode = test_support::StatOf(disk / "source.txt").st_ino;
  const Outcome outcome = RunCli(Invocation{{"-s", "foo", "-r", "bar", disk / "source.txt"}, "",
                                            "C", disk.Path(), {{"XDG_STATE_HOME", state.Path()}}});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(ReadFile(disk / "view.txt"), kNew);
  EXPECT_EQ(ReadFile(disk / "source.txt"), kNew);
  EXPECT_EQ(test_support::StatOf(disk / "source.txt").st_ino, inode);
  ::umount2((disk / "view.txt").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace okikae::cli
