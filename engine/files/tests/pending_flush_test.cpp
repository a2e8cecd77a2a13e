#include "files/pending_flush.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
    flush.Remember(fd.Get(), 7);
    flush.Remember(fd.Get(), 7);
    flush.Remember(fd.Get(), 8);
  }
  EXPECT_EQ(flush.FileSystemCount(), 2u);
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// However many file systems a run writes to, the flush holds no more than
// its share of the open-file limit: the file systems it lets go are flushed
// then, and one written to again is remembered anew.
TEST(PendingFlush, KeepsAtMostItsShareOfHandles) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  const UniqueFd fd = OpenFile(dir / "a");
  const std::size_t before = OpenDescriptors();
  PendingFlush flush(2);
  for (const dev_t device : {1, 2, 3, 1, 4, 5, 6, 2, 7}) {
    flush.Remember(fd.Get(), device);
    EXPECT_LE(flush.FileSystemCount(), 2u) << "device " << device;
    EXPECT_LE(OpenDescriptors(), before + 2) << "device " << device;
  }
  EXPECT_EQ(flush.FileSystemCount(), 2u);
  EXPECT_NO_THROW(flush.FlushAll());
  EXPECT_EQ(OpenDescriptors(), before);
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
    ASSERT_EQ(::flock(file.Get(), LOCK_EX), 0);
    flush.Remember(folder.Get());
  }
  const UniqueFd other = OpenFile(dir / "a");
  EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_NO_THROW(flush.FlushAll());
}

// An old file handed over after its name went is closed by the time the
// flush returns, and its lock is given back; a pipe's write end stands in
// for it, since its reader sees the end only once every writer is closed.
TEST(PendingFlush, RemovedFilesAreLetGoByTheFlush) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  UniqueFd old_file = OpenFile(dir / "a");
  ASSERT_EQ(::flock(old_file.Get(), LOCK_EX), 0);
  const UniqueFd other = OpenFile(dir / "a");
  ASSERT_EQ(::unlink((dir / "a").c_str()), 0);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const UniqueFd read_end(ends[0]);
  PendingFlush flush;
  flush.Remember(old_file.Get());
  flush.CloseRemoved(std::move(old_file));
  flush.CloseRemoved(UniqueFd(ends[1]));
  EXPECT_NO_THROW(flush.FlushAll());
  char byte;
  EXPECT_EQ(::read(read_end.Get(), &byte, 1), 0);
  EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
}

}  // namespace
}  // namespace okikae
