// What a run keeps of a file besides its bytes: the file after its save and
// its backup must carry the owner, group, mode, ACL and extended attributes
// the file had before the run, whatever the folder's default ACL says.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "metadata_of.h"
#include "run/batch_run.h"
#include "run_with_backups.h"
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
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

void Run(const std::string& command) {
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

bool CanOpen(const std::string& path, int flags) { return test_support::CanOpenAs(kNobody, path, flags); }

void ReplaceAInto(const std::string& path) { test_support::RunWithBackups({path}); }

struct SaveCase {
  const char* name;
  // Makes the folder "d" and the file "d/a.txt" holding "A".
  void (*prepare)(const TempDir&);
  // What the other user may do with the file afterwards, as it could before.
  void (*check)(const TempDir&);
};

class SavedMetadata : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SavedMetadata, FileAndBackupKeepEverythingButTheBytes) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(GetParam().prepare(dir));
  const std::string file = dir / "d/a.txt";
  const Metadata before = MetadataOf(file);

  ReplaceAInto(file);

  EXPECT_EQ(ReadFile(file), "B");
  EXPECT_EQ(ReadFile(file + ".bak"), "A");
  EXPECT_EQ(MetadataOf(file), before);
  EXPECT_EQ(MetadataOf(file + ".bak"), before);
  GetParam().check(dir);
}

void PlainFile(const TempDir& d, mode_t mode) { WriteFile(d / "d/a.txt", "A", mode); }

// A file with no ACL of its own in a folder with a default ACL, as a user
// would have made it before the folder got one.
void FileWithoutAcl(const TempDir& d, mode_t mode) {
  PlainFile(d, mode);
  Run("setfacl -b " + d / "d/a.txt");
  ASSERT_EQ(::chmod((d / "d/a.txt").c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedMetadata,
    ::testing::Values(
        SaveCase{"UserAndTrustedAttributes",
                 [](const TempDir& d) {
                   PlainFile(d, 0644);
                   Run("setfattr -n user.origin -v here " + d / "d/a.txt");
                   Run("setfattr -n trusted.tag -v t " + d / "d/a.txt");
                 },
                 [](const TempDir&) {}},
        SaveCase{"AccessAclGrantingTheOtherUserWrite",
                 [](const TempDir& d) {
                   PlainFile(d, 0640);
                   Run("setfacl -m u:65534:rw " + d / "d/a.txt");
                 },
                 [](const TempDir& d) {
                   EXPECT_TRUE(CanOpen(d / "d/a.txt", O_WRONLY));
                 }},
        SaveCase{"FolderDefaultAclDoesNotNarrowTheMode",
                 [](const TempDir& d) {
                   Run("setfacl -d -m u::rwx,g::---,o::--- " + d / "d");
                   FileWithoutAcl(d, 0644);
                 },
                 [](const TempDir& d) {
                   EXPECT_TRUE(CanOpen(d / "d/a.txt", O_RDONLY));
                   EXPECT_TRUE(CanOpen(d / "d/a.txt.bak", O_RDONLY));
                 }},
        SaveCase{"FolderDefaultAclOpensNothing",
                 [](const TempDir& d) {
                   Run("setfacl -d -m u:65534:rw,o::r " + d / "d");
                   FileWithoutAcl(d, 0640);
                 },
                 [](const TempDir& d) {
                   EXPECT_FALSE(CanOpen(d / "d/a.txt", O_RDONLY));
                   EXPECT_FALSE(CanOpen(d / "d/a.txt.bak", O_RDONLY));
                 }},
        // A new file takes the folder's group here: the file keeps its own.
        SaveCase{"SetGroupIdFolderOfAnotherGroup",
                 [](const TempDir& d) {
                   ASSERT_EQ(::chown((d / "d").c_str(), 0, kNobody), 0);
                   ASSERT_EQ(::chmod((d / "d").c_str(), 02777), 0);
                   PlainFile(d, 0640);
                   ASSERT_EQ(::chown((d / "d/a.txt").c_str(), 0, 0), 0);
                 },
                 [](const TempDir& d) { EXPECT_EQ(StatOf(d / "d/a.txt").st_gid, 0u); }},
        SaveCase{"FolderOfAnotherGroup",
                 [](const TempDir& d) {
                   ASSERT_EQ(::chown((d / "d").c_str(), 0, kNobody), 0);
                   PlainFile(d, 0640);
                 },
                 [](const TempDir&) {}},
        // More than the umask lets a new file have.
        SaveCase{"ModeWiderThanTheUmask",
                 [](const TempDir& d) {
                   PlainFile(d, 0666);
                   ASSERT_EQ(::chmod((d / "d/a.txt").c_str(), 0666), 0);
                 },
                 [](const TempDir& d) { EXPECT_TRUE(CanOpen(d / "d/a.txt", O_WRONLY)); }},
        SaveCase{"AnotherUsersFile",
                 [](const TempDir& d) {
                   PlainFile(d, 0600);
                   ASSERT_EQ(::chown((d / "d/a.txt").c_str(), kNobody, kNobody), 0);
                   Run("setfattr -n user.origin -v theirs " + d / "d/a.txt");
                 },
                 [](const TempDir& d) {
                   EXPECT_TRUE(CanOpen(d / "d/a.txt", O_RDWR));
                   EXPECT_TRUE(CanOpen(d / "d/a.txt.bak", O_RDONLY));
                 }}),
    test_support::RowName());

// Another user's folder: its owner may give it a default ACL while root
// rewrites the files in it, and a new file made after that would take the
// ACL. None of the files the run saves, before or after, lets that user in.
// (A user other than nobody, whose id is also the kernel's overflow id.)
TEST(SavedAcl, AnotherUsersFolderGivenADefaultAclDuringTheRun) {
  OKIKAE_REQUIRE_ROOT();
  constexpr uid_t kOwner = 4242;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
  ASSERT_EQ(::chown((dir / "d").c_str(), kOwner, kOwner), 0);
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(dir / ("d/f" + std::to_string(i) + ".txt"));
    WriteFile(files.back(), "A", 0640);
  }
  struct Acl : RunObserver {
    std::string folder;
    int saved = 0;
    void FileSaved(const std::string&) override {
      if (++saved != 1) return;
      // As the folder's owner would.
      const int granted = test_support::RunAsUser(kOwner, [&] {
        return std::system(("setfacl -d -m u:4242:rw,o::r " + folder).c_str()) == 0 ? 0 : 1;
      });
      ASSERT_EQ(granted, 0);
    }
  } observer;
  observer.folder = dir / "d";
  PathsInOrder paths(files);
  RunBatchReplacement(RunRequest{paths, "A", "B", false, RunMode::Rewrite, TextModel(),
                                 TextFlow::Streamed},
                      observer);
  ASSERT_EQ(observer.saved, 40);
  // What the folder now gives a new file: its owner may read it.
  WriteFile(dir / "d/probe.txt", "", 0640);
  ASSERT_TRUE(test_support::CanOpenAs(kOwner, dir / "d/probe.txt", O_RDONLY));
  for (const std::string& file : files) {
    EXPECT_EQ(ReadFile(file), "B") << file;
    EXPECT_EQ(MetadataOf(file).attributes.count("system.posix_acl_access"), 0u) << file;
    EXPECT_FALSE(test_support::CanOpenAs(kOwner, file, O_RDONLY)) << file;
  }
}

// Mounted with grpid, every new file takes its folder's group, set-group-ID
// or not: the saved file keeps its own.
TEST(SavedGroup, OnAMountThatGivesNewFilesTheFoldersGroup) {
  OKIKAE_REQUIRE_ROOT();
  test_support::Ext4FileSystem fs(std::size_t{16} << 20, "grpid");
  if (!fs.Mounted()) GTEST_SKIP() << "no ext4: " << fs.WhyNot();
  ASSERT_EQ(::mkdir((fs / "d").c_str(), 0755), 0);
  ASSERT_EQ(::chown((fs / "d").c_str(), 0, kNobody), 0);
  const std::string file = fs.Write("d/a.txt", "A");
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  // The mount does as it says: a new file there takes the folder's group.
  ASSERT_EQ(StatOf(fs.Write("d/probe.txt", "")).st_gid, kNobody);
  const Metadata before = MetadataOf(file);

  ReplaceAInto(file);

  EXPECT_EQ(ReadFile(file), "B");
  EXPECT_EQ(MetadataOf(file), before);
  EXPECT_EQ(MetadataOf(file + ".bak"), before);
}

}  // namespace
}  // namespace okikae
