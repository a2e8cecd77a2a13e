// What `chattr` set on a file stays set after a run: on a disk file system,
// each carried inode flag goes to the saved file and to its backup; a flag
// the new file cannot be given makes the save write the file in place,
// which keeps it; immutable and append-only files are refused untouched.
#include "files/inode_flags.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/batch_run.h"
#include "run_with_backups.h"
#include "failures/failures.h"
#include "testsupport/ext4_file_system.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::Ext4FileSystem;
using test_support::PrintTo;
using test_support::StatOf;

// A run replacing "A" by "B" in `path`, with a backup.
void ReplaceAInto(const std::string& path) { test_support::RunWithBackups({path}); }

unsigned FlagsOf(const std::string& path) {
  const UniqueFd fd = test_support::Open(path, O_RDONLY);
  int flags = -1;
  if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return ~0u;
  return static_cast<unsigned>(flags);
}

// False when the file system or the runner refuses them.
bool AddFlags(const std::string& path, unsigned flags) {
  const UniqueFd fd = test_support::Open(path, O_RDONLY);
  int value = static_cast<int>(FlagsOf(path) | flags);
  return fd.Valid() && ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &value) == 0;
}

void RemoveFlags(const std::string& path, unsigned flags) {
  const UniqueFd fd = test_support::Open(path, O_RDONLY);
  int value = static_cast<int>(FlagsOf(path) & ~flags);
  (void)::ioctl(fd.Get(), FS_IOC_SETFLAGS, &value);
}

// Skips where no ext4 can be mounted.
#define OKIKAE_REQUIRE_MOUNTED(fs)                                  \
  do {                                                              \
    if (!(fs).Mounted()) GTEST_SKIP() << "no ext4: " << (fs).WhyNot(); \
  } while (0)

struct FlagCase {
  const char* name;
  unsigned flags;
};

class CarriedFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CarriedFlags, GoToTheSavedFileAndItsBackup) {
  OKIKAE_REQUIRE_ROOT();
  Ext4FileSystem fs;
  OKIKAE_REQUIRE_MOUNTED(fs);
  const std::string file = fs.Write("a.txt", "A");
  ASSERT_TRUE(AddFlags(file, GetParam().flags));
  const unsigned before = FlagsOf(file);
  ASSERT_EQ(before & GetParam().flags, GetParam().flags);
  const ino_t inode = StatOf(file).st_ino;

  ReplaceAInto(file);

  EXPECT_EQ(fs.Read("a.txt"), "B");
  EXPECT_NE(StatOf(file).st_ino, inode) << "saved as a new file";
  EXPECT_EQ(FlagsOf(file), before);
  EXPECT_EQ(fs.Read("a.txt.bak"), "A");
  EXPECT_EQ(FlagsOf(file + ".bak"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CarriedFlags,
    ::testing::Values(FlagCase{"NoDump", FS_NODUMP_FL}, FlagCase{"NoAccessTime", FS_NOATIME_FL},
                      FlagCase{"Synchronous", FS_SYNC_FL}, FlagCase{"Compress", FS_COMPR_FL},
                      FlagCase{"SecureDeletion", FS_SECRM_FL},
                      FlagCase{"Undeletable", FS_UNRM_FL}, FlagCase{"NoTailMerging", FS_NOTAIL_FL},
                      FlagCase{"Several", FS_NODUMP_FL | FS_NOATIME_FL | FS_SECRM_FL}),
    test_support::RowName());

// A flag the folder hands to every new file, which the file did not have,
// is not added by a save.
TEST(CarriedFlags, NoneInheritedFromTheFolderIsAdded) {
  OKIKAE_REQUIRE_ROOT();
  Ext4FileSystem fs;
  OKIKAE_REQUIRE_MOUNTED(fs);
  const std::string file = fs.Write("a.txt", "A");
  const unsigned before = FlagsOf(file);
  ASSERT_TRUE(AddFlags(fs.Path(), FS_NODUMP_FL));

  ReplaceAInto(file);

  EXPECT_EQ(fs.Read("a.txt"), "B");
  EXPECT_EQ(FlagsOf(file), before);
  EXPECT_EQ(FlagsOf(file + ".bak"), before);
}

// Data journalling (j) is given only with CAP_SYS_RESOURCE: a runner without
// it cannot give it to a new file, and the save writes the file itself.
TEST(CarriedFlags, OneANewFileCannotTakeIsKeptBySavingInPlace) {
  OKIKAE_REQUIRE_ROOT();
  // The copy made before writing in place goes to a state folder of the
  // test's own, not the home's.
  const test_support::StateHome state;
  Ext4FileSystem fs;
  OKIKAE_REQUIRE_MOUNTED(fs);
  const std::string file = fs.Write("a.txt", "A");
  char request[64];
  std::snprintf(request, sizeof request, "set_inode_field /a.txt flags 0x%x",
                FlagsOf(file) | FS_JOURNAL_DATA_FL | FS_NODUMP_FL);
  ASSERT_TRUE(fs.Debugfs(request)) << fs.WhyNot();
  const unsigned before = FlagsOf(file);
  ASSERT_NE(before & FS_JOURNAL_DATA_FL, 0u);
  const ino_t inode = StatOf(file).st_ino;

  EXPECT_EQ(test_support::RunWithoutCapability(CAP_SYS_RESOURCE, [&] {
              ReplaceAInto(file);
              return 0;
            }),
            0);

  EXPECT_EQ(fs.Read("a.txt"), "B");
  EXPECT_EQ(StatOf(file).st_ino, inode) << "saved in place";
  EXPECT_EQ(FlagsOf(file), before);
  // The backup keeps what it could be given.
  EXPECT_EQ(fs.Read("a.txt.bak"), "A");
  EXPECT_EQ(FlagsOf(file + ".bak"), before & ~FS_JOURNAL_DATA_FL);
}

class RefusedFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RefusedFlags, LeaveTheFileAsItWas) {
  OKIKAE_REQUIRE_ROOT();
  Ext4FileSystem fs;
  OKIKAE_REQUIRE_MOUNTED(fs);
  const std::string file = fs.Write("a.txt", "A");
  ASSERT_TRUE(AddFlags(file, GetParam().flags));
  const unsigned before = FlagsOf(file);
  const ino_t inode = StatOf(file).st_ino;

  EXPECT_THROW(ReplaceAInto(file), Exception);

  EXPECT_EQ(fs.Read("a.txt"), "A");
  EXPECT_EQ(StatOf(file).st_ino, inode);
  EXPECT_EQ(FlagsOf(file), before);
  // Never carried: the backup can be replaced by the next run.
  EXPECT_EQ(FlagsOf(file + ".bak") & GetParam().flags, 0u);
  RemoveFlags(file, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(Flags, RefusedFlags,
                         ::testing::Values(FlagCase{"Immutable", FS_IMMUTABLE_FL},
                                           FlagCase{"AppendOnly", FS_APPEND_FL}),
                         test_support::RowName());

}  // namespace
}  // namespace okikae
