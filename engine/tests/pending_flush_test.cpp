#include "engine/pending_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/tests/file_testing.h"

namespace okikae {
namespace {

using testing::TempDir;
using testing::WriteFile;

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
  testing::SmallFileSystem other(64 * 1024);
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

TEST(PendingFlush, CreationMaskIsTheProcesss) {
  const mode_t mask = ::umask(027);
  PendingFlush flush;
  EXPECT_EQ(flush.CreationMask(), 027u);
  ::umask(mask);
  EXPECT_EQ(flush.CreationMask(), 027u);  // kept for the run
  PendingFlush next_run;
  EXPECT_EQ(next_run.CreationMask(), mask);
}

}  // namespace
}  // namespace okikae
