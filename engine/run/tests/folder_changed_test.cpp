// What a folder gives the new files made in it (an ACL from its default ACL,
// its group where it is set-group-ID or the mount says so, inode flags) may
// change while a run goes through the folder's files: its owner or root may
// change it at any moment, also where the folder is the runner's own. Every
// file the run saves, before the change and after it, keeps the owner,
// group, mode, ACL and flags it had, and nobody it kept out gets in.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metadata_of.h"
#include "run/batch_run.h"
#include "testsupport/ext4_file_system.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/temp_folder.h"
#include "files/unique_fd.h"

namespace okikae {
namespace {

using test_support::kNobody;
using test_support::Metadata;
using test_support::MetadataOf;
using test_support::PrintTo;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// An ordinary user who runs a run over a folder of its own (not nobody,
// whose id is also the kernel's overflow id).
constexpr uid_t kUser = 4242;
// More than the worker makes ready ahead of the run (16): the later files
// are made only after the change.
constexpr int kFiles = 60;

unsigned FlagsOf(const std::string& path) {
  const UniqueFd fd = test_support::Open(path, O_RDONLY);
  int flags = -1;
  if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return ~0u;
  return static_cast<unsigned>(flags);
}

// A pipe whose ends close when it goes (or when one is closed early).
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { (void)::pipe2(ends, O_CLOEXEC); }
  ~Pipe() {
    for (int& end : ends) Close(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  static void Close(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
};

// Once the first file is saved, asks for the change and waits until it is made.
struct AskForTheChange : RunObserver {
  int ask = -1;
  int answer = -1;
  std::size_t saved = 0;
  bool changed = false;
  void FileSaved(const std::string&) override {
    if (++saved != 1) return;
    char made = 0;
    changed = ::write(ask, "?", 1) == 1 && ::read(answer, &made, 1) == 1 && made == 'y';
  }
};

// The child's side: the run, as `runner`. 0 when every file was saved
// after the change was made, 1 when not all were, 2 when the change was not
// made, 3 when the run failed, 125 when the child could not become `runner`.
int RunInChild(uid_t runner, const std::vector<std::string>& files, int ask, int answer) {
  if (runner != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(runner) != 0 || ::setuid(runner) != 0)) {
    return 125;
  }
  try {
    AskForTheChange observer;
    observer.ask = ask;
    observer.answer = answer;
    PathsInOrder paths(files);
    RunBatchReplacement(
        RunRequest{paths, "A", "B", false, RunMode::Rewrite, TextModel(), TextFlow::Streamed},
        observer);
    if (!observer.changed) return 2;
    return observer.saved == files.size() ? 0 : 1;
  } catch (...) {
    return 3;
  }
}

// Replaces "A" by "B" in `files` by a run as `runner` (root too) in a child
// of its own, which stops after the first file is saved until this process
// (root) has run `change` in the shell. The child's exit code (RunInChild).
int RunChangedAfterTheFirstFile(uid_t runner, const std::vector<std::string>& files,
                                const std::string& change) {
  Pipe ask;
  Pipe answer;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(RunInChild(runner, files, ask.ends[1], answer.ends[0]));
  Pipe::Close(ask.ends[1]);
  Pipe::Close(answer.ends[0]);
  char asked = 0;
  if (::read(ask.ends[0], &asked, 1) == 1) {
    const int status = std::system(change.c_str());
    const bool made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    (void)::write(answer.ends[1], made ? "y" : "n", 1);
  }
  Pipe::Close(answer.ends[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool NobodyMayRead(const std::string& path) {
  return test_support::CanOpenAs(kNobody, path, O_RDONLY);
}

bool HoldsNoDump(const std::string& path) { return (FlagsOf(path) & FS_NODUMP_FL) != 0; }

struct FolderChange {
  const char* name;
  uid_t runner;  // who runs the run and owns the folder and its files
  // An ext4 of the test's own, mounted with these options, holds the
  // folder; none: the tests' temporary folder holds it.
  const char* ext4_options;
  const char* change;  // a shell command, run by root; FOLDER stands for the folder
  // What the change does to a new file, as a file made there after the run shows.
  bool (*shows)(const std::string& new_file);
};

std::string WithFolder(std::string command, const std::string& folder) {
  for (std::size_t at; (at = command.find("FOLDER")) != std::string::npos;) {
    command.replace(at, 6, folder);
  }
  return command;
}

class FolderChangedDuringTheRun : public ::testing::TestWithParam<FolderChange> {};

TEST_P(FolderChangedDuringTheRun, NoSavedFileTakesWhatTheChangeGivesNewFiles) {
  OKIKAE_REQUIRE_ROOT();
  const FolderChange& c = GetParam();
  TempDir dir;
  std::unique_ptr<test_support::Ext4FileSystem> ext4;
  std::string top = dir.Path();
  if (c.ext4_options != nullptr) {
    ext4 = std::make_unique<test_support::Ext4FileSystem>(std::size_t{16} << 20, c.ext4_options);
    if (!ext4->Mounted()) GTEST_SKIP() << "no ext4: " << ext4->WhyNot();
    top = ext4->Path();
  }
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  const std::string folder = top + "/d";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), c.runner, c.runner), 0);
  std::vector<std::string> files;
  std::map<std::string, Metadata> metadata;
  std::map<std::string, unsigned> flags;
  for (int i = 0; i < kFiles; ++i) {
    const std::string& file = files.emplace_back(folder + "/f" + std::to_string(i) + ".txt");
    WriteFile(file, "A", 0640);
    ASSERT_EQ(::chown(file.c_str(), c.runner, c.runner), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_FALSE(NobodyMayRead(file));
    metadata[file] = MetadataOf(file);
    flags[file] = FlagsOf(file);
  }

  EXPECT_EQ(RunChangedAfterTheFirstFile(c.runner, files, WithFolder(c.change, folder)), 0);

  // The change took: a file made there now takes it.
  const std::string probe = folder + "/probe.txt";
  WriteFile(probe, "", 0640);
  ASSERT_TRUE(c.shows(probe)) << "the change did not take";
  std::vector<std::string> changed;  // "FILE: what", for the files that are not as they were
  for (const std::string& file : files) {
    const Metadata now = MetadataOf(file);
    if (ReadFile(file) != "B") changed.push_back(file + ": not saved");
    if (now != metadata[file]) changed.push_back(file + ": " + test_support::Describe(now));
    if (FlagsOf(file) != flags[file]) changed.push_back(file + ": flags " + std::to_string(FlagsOf(file)));
    if (NobodyMayRead(file)) changed.push_back(file + ": nobody may read it");
  }
  EXPECT_EQ(changed, std::vector<std::string>{}) << "before: " << test_support::Describe(metadata[files[0]])
                                                 << ", flags " << flags[files[0]];
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderChangedDuringTheRun,
    ::testing::Values(
        FolderChange{"DefaultAclGivenToRootsFolder", 0, nullptr,
                     "setfacl -d -m u:65534:rw- FOLDER", NobodyMayRead},
        FolderChange{"RootsFolderMadeSetGroupIdOfNobodysGroup", 0, nullptr,
                     "chgrp 65534 FOLDER && chmod g+s FOLDER", NobodyMayRead},
        // Mounted with grpid, every new file takes its folder's group.
        FolderChange{"RootsFolderGivenNobodysGroupOnAGrpidMount", 0, "grpid", "chgrp 65534 FOLDER",
                     NobodyMayRead},
        FolderChange{"RootsFolderFlaggedNoDump", 0, "", "chattr +d FOLDER", HoldsNoDump},
        // The user's own doing, in another of its programs.
        FolderChange{"DefaultAclGivenToAUsersFolderByItsOwner", kUser, nullptr,
                     "setpriv --reuid=4242 --regid=4242 --clear-groups "
                     "setfacl -d -m u:65534:r FOLDER",
                     NobodyMayRead},
        FolderChange{"UsersFolderMadeSetGroupIdOfNobodysGroupByRoot", kUser, nullptr,
                     "chgrp 65534 FOLDER && chmod g+s FOLDER", NobodyMayRead}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
