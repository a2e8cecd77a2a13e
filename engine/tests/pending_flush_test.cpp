/*
 * Checks that a PendingFlush counts a file system once however many of its files are remembered,
 * outlives the descriptors it was given, and is empty again after FlushAll. The tests pass open
 * descriptors to Remember and read FileSystemCount around the flush. Two real file systems take a
 * mount and so root; made-up device numbers do without.
 */
#include "engine/pending_flush.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

UniqueFd OpenFile(const std::string& path) { return test_support::Open(path, O_RDONLY); }

TEST(PendingFlush, KeepsOneHandlePerFileSystem) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "b", "b");
  PendingFlush flush;
  UniqueFd a = OpenFile(dir / "a");
  UniqueFd b = OpenFile(dir / "b");
  flush.Remember(a.Get());
  flush.Remember(b.Get());
  EXPECT_EQ(flush.FileSystemCount(), 1u);
  a.Close();
  b.Close();
  // The handle is its own: the files are closed, the flush still works.
  EXPECT_NO_THROW(flush.FlushAll());
  EXPECT_EQ(flush.FileSystemCount(), 0u);
}

TEST(PendingFlush, CountsEachFileSystemOnce) {
  OKIKAE_REQUIRE_ROOT();
  test_support::SmallFileSystem other(64 * 1024);
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(other / "b", "b");
  PendingFlush flush;
  // The order a, b, a, b matters: comparing only with the last one remembered would count four.
  // Each descriptor is a temporary, closed at the end of its statement.
  for (const std::string& path : {dir / "a", other / "b", dir / "a", other / "b"}) {
    flush.Remember(OpenFile(path).Get());
  }
  EXPECT_EQ(flush.FileSystemCount(), 2u);
  EXPECT_NO_THROW(flush.FlushAll());
  EXPECT_EQ(flush.FileSystemCount(), 0u);
}

TEST(PendingFlush, AKnownDeviceNeedsNoStat) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  PendingFlush flush;
  {
    const UniqueFd fd = OpenFile(dir / "a");
    // One file has one real device, so the count of two can come only from the numbers 7 and 8
    // passed in.
    flush.Remember(fd.Get(), 7);
    flush.Remember(fd.Get(), 7);
    flush.Remember(fd.Get(), 8);
  }
  EXPECT_EQ(flush.FileSystemCount(), 2u);
}

TEST(PendingFlush, FlushWithNothingRememberedDoesNothing) {
  PendingFlush flush;
  EXPECT_NO_THROW(flush.FlushAll());
  EXPECT_EQ(flush.FileSystemCount(), 0u);
}

// Handed a folder, the flush keeps no lock of a file in it: another
// program may lock the file as soon as its save is over.
TEST(PendingFlush, HoldsNoFilesLock) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  PendingFlush flush;
  {
    const UniqueFd folder = test_support::Open(dir.Path(), O_RDONLY | O_DIRECTORY);
    const UniqueFd file = OpenFile(dir / "a");
    // A flock belongs to the open file description, so a duplicate of this descriptor would keep
    // it after the block.
    ASSERT_EQ(::flock(file.Get(), LOCK_EX), 0);
    flush.Remember(folder.Get());
  }
  const UniqueFd other = OpenFile(dir / "a");
  // LOCK_NB makes a lock still held fail at once instead of hanging the test.
  EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_NO_THROW(flush.FlushAll());
}

}  // namespace
}  // namespace okikae
