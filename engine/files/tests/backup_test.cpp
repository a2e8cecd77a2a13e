/*
 * Runs CopyToBackup on real files and looks at what the folder holds afterwards. A copy puts a new
 * file with the same content and permission bits at the backup path, an entry with no regular file
 * behind it is passed over, and a failure throws EBackupError while an older backup stays whole.
 * The PendingFlush handed to each call gathers the file systems still to be flushed, so its count
 * shows whether anything was copied. Cases that rest on permissions need root to set them up and
 * then copy as nobody, since root is not held back by mode bits.
 */
#include "files/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"
#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::Exists;
using test_support::kNobody;
using test_support::LstatOf;
using test_support::ReadFile;
using test_support::RunAsNobodyFailingWith;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

TEST(CopyToBackup, CopiesTheFileBesideIt) {
  TempDir dir;
  WriteFile(dir / "a.txt", "content\n");
  PendingFlush flush;
  CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "content\n");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "content\n");
  // The full listing also shows that no temporary file stays behind.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "a.txt.bak"}));
  EXPECT_EQ(flush.FileSystemCount(), 1u);
}

TEST(CopyToBackup, ReplacesAnOlderBackup) {
  TempDir dir;
  WriteFile(dir / "a.txt", "new");
  // Longer than the new content, so writing over it without cutting it short would leave a tail.
  WriteFile(dir / "a.txt.bak", "a much longer older backup");
  PendingFlush flush;
  CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "new");
}

TEST(CopyToBackup, CopiesAnEmptyAndALargeFile) {
  TempDir dir;
  // Copied a mebibyte at a time: bytes that differ from piece to piece and a
  // short tail show a piece out of place.
  std::string large((3 << 20) + 5, '\0');
  // The letters shift by one more every 4093 bytes. The mebibyte pieces thus begin with different
  // letters, at offsets 0, 1, 2 and 3 MiB with A, S, K and C, and the tail is the five bytes
  // "CDEFG".
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('A' + (i + i / 4093) % 26);
  WriteFile(dir / "empty", "");
  WriteFile(dir / "large", large);
  PendingFlush flush;
  CopyToBackup(dir / "empty", dir / "empty.bak", flush);
  CopyToBackup(dir / "large", dir / "large.bak", flush);
  EXPECT_EQ(ReadFile(dir / "empty.bak"), "");
  EXPECT_EQ(ReadFile(dir / "large.bak"), large);
}

TEST(CopyToBackup, KeepsThePermissionBits) {
  TempDir dir;
  WriteFile(dir / "a.txt", "x", 0666);  // more than a usual umask lets through
  WriteFile(dir / "b.txt", "x", 0400);
  PendingFlush flush;
  CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
  CopyToBackup(dir / "b.txt", dir / "b.txt.bak", flush);
  // A file merely created with 0666 would end as 0644 under a umask of 022, so the bits have to be
  // set apart from the creation.
  EXPECT_EQ(StatOf(dir / "a.txt.bak").st_mode & 07777, 0666u);
  EXPECT_EQ(StatOf(dir / "b.txt.bak").st_mode & 07777, 0400u);
}

TEST(CopyToBackup, ReplacesASymbolicLinkAndNeverWritesThroughIt) {
  TempDir dir;
  WriteFile(dir / "a.txt", "content");
  WriteFile(dir / "victim", "precious");
  ASSERT_EQ(::symlink("victim", (dir / "a.txt.bak").c_str()), 0);
  PendingFlush flush;
  CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
  // Looks at the name itself without following it: a plain stat would report a regular file for a
  // link to victim as well.
  EXPECT_TRUE(S_ISREG(LstatOf(dir / "a.txt.bak").st_mode));
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "content");
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
}

// What the entry names, and that nothing comes of it.
struct SilentCase {
  const char* name;
  void (*make)(const TempDir&);
};

class SilentBackupTable : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentBackupTable, PassesOverInSilence) {
  TempDir dir;
  GetParam().make(dir);
  // Taken after the row has made its entry, so any name that appears later comes from the copy.
  const auto names = dir.Names();
  PendingFlush flush;
  // Opening a fifo to read waits for a writer, so the Fifo row would hang here if the entry were
  // opened in the ordinary blocking way.
  EXPECT_NO_THROW(CopyToBackup(dir / "entry", dir / "entry.bak", flush));
  EXPECT_FALSE(Exists(dir / "entry.bak"));
  EXPECT_EQ(dir.Names(), names);
  EXPECT_EQ(flush.FileSystemCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SilentBackupTable,
    ::testing::Values(SilentCase{"Missing", [](const TempDir&) {}},
                      SilentCase{"Folder",
                                 [](const TempDir& d) { ::mkdir((d / "entry").c_str(), 0755); }},
                      SilentCase{"Fifo",
                                 [](const TempDir& d) { ::mkfifo((d / "entry").c_str(), 0644); }},
                      SilentCase{"DanglingLink",
                                 [](const TempDir& d) {
                                   ::symlink("nowhere", (d / "entry").c_str());
                                 }}),
    test_support::RowName());

TEST(CopyToBackup, UnreadableFileFailsNamingTheBackup) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  // Anyone may add files here, which leaves the 0600 of the source as the one thing that stops the
  // copy.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteFile(dir / "secret", "x", 0600);
  const int code = RunAsNobodyFailingWith<EBackupError>(dir / "secret.bak", [&] {
    PendingFlush flush;
    CopyToBackup(dir / "secret", dir / "secret.bak", flush);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"secret"});
}

TEST(CopyToBackup, ClosedFolderFailsNamingTheBackup) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // nobody may not add files
  // Readable by all, so the failure can come only from the folder.
  WriteFile(dir / "a.txt", "content", 0644);
  const std::string backup = dir / "a.txt.bak";
  const int code = RunAsNobodyFailingWith<EBackupError>(backup, [&] {
    PendingFlush flush;
    CopyToBackup(dir / "a.txt", backup, flush);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

// A backup is never written into: where no new file can be made, the old
// backup stays as it was and the failure says so.
TEST(CopyToBackup, ClosedFolderNeverWritesIntoAnExistingBackup) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  WriteFile(dir / "a.txt", "content", 0644);
  // Nobody could open this file and write to it, so its unchanged content shows that the copy does
  // not fall back to writing in place.
  WriteFile(dir / "a.txt.bak", "an older, longer backup", 0666);
  const int code = RunAsNobodyFailingWith<EBackupError>(dir / "a.txt.bak", [&] {
    PendingFlush flush;
    CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "a.txt.bak"), "an older, longer backup");
}

TEST(CopyToBackup, ClosedFolderWithALinkAtTheBackupPathFails) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  WriteFile(dir / "a.txt", "content", 0644);
  // Writable by all for the same reason: a fallback through the link would succeed and spoil this
  // file.
  WriteFile(dir / "victim", "precious", 0666);
  ASSERT_EQ(::symlink("victim", (dir / "a.txt.bak").c_str()), 0);
  const int code = RunAsNobodyFailingWith<EBackupError>(dir / "a.txt.bak", [&] {
    PendingFlush flush;
    CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
}

TEST(CopyToBackup, FolderAtTheBackupPathFailsNamingIt) {
  TempDir dir;
  WriteFile(dir / "a.txt", "content");
  ASSERT_EQ(::mkdir((dir / "a.txt.bak").c_str(), 0755), 0);
  PendingFlush flush;
  try {
    CopyToBackup(dir / "a.txt", dir / "a.txt.bak", flush);
    // Reached only if the copy returns. FAIL records the failure and leaves the test without
    // throwing, so the handler below cannot swallow it.
    FAIL() << "no failure";
  } catch (const EBackupError& e) {
    EXPECT_NE(messages::FixedMessageOf(e).find(dir / "a.txt.bak"), std::string::npos);
  }
  // The folder is still there, with no half-made file beside it.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "a.txt.bak"}));
}

TEST(CopyToBackup, FullDiskFailsAndLeavesNoStrayFile) {
  OKIKAE_REQUIRE_ROOT();
  // Half the size of the source, which therefore lives in another folder; the copy runs out of
  // room after some of it is written.
  test_support::SmallFileSystem disk(256 * 1024);
  TempDir source_dir;
  WriteFile(source_dir / "a.txt", std::string(512 * 1024, 'a'));
  WriteFile(disk / "a.txt.bak", "older backup");
  PendingFlush flush;
  EXPECT_THROW(CopyToBackup(source_dir / "a.txt", disk / "a.txt.bak", flush), EBackupError);
  // An older backup may give way only to a complete copy.
  EXPECT_EQ(ReadFile(disk / "a.txt.bak"), "older backup");
  EXPECT_EQ(disk.Names(), std::vector<std::string>{"a.txt.bak"});
}

}  // namespace
}  // namespace okikae
