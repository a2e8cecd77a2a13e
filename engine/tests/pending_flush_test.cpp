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

int OpenFile(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

TEST(PendingFlush, KeepsOneHandlePerFileSystem) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "b", "b");
  PendingFlush flush;
  const int a = OpenFile(dir / "a");
  const int b = OpenFile(dir / "b");
  flush.Remember(a);
  flush.Remember(b);
  EXPECT_EQ(flush.FileSystemCount(), 1u);
  ::close(a);
  ::close(b);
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
    const int fd = OpenFile(path);
    flush.Remember(fd);
    ::close(fd);
  }
  EXPECT_EQ(flush.FileSystemCount(), 2u);
  EXPECT_NO_THROW(flush.FlushAll());
  EXPECT_EQ(flush.FileSystemCount(), 0u);
}

TEST(PendingFlush, AKnownDeviceNeedsNoStat) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  const int fd = OpenFile(dir / "a");
  PendingFlush flush;
  flush.Remember(fd, 7);
  flush.Remember(fd, 7);
  flush.Remember(fd, 8);
  ::close(fd);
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
    const UniqueFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd file(OpenFile(dir / "a"));
    ASSERT_EQ(::flock(file.Get(), LOCK_EX), 0);
    flush.Remember(folder.Get());
  }
  const UniqueFd other(OpenFile(dir / "a"));
  EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_NO_THROW(flush.FlushAll());
}

}  // namespace
}  // namespace okikae
