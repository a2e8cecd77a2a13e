#include "files/io_loops.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/temp_folder.h"

// Debian 12's headers predate cachestat (Linux 6.5); the number is the
// same on every architecture.
#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

namespace okikae {
namespace {

using test_support::TempDir;

// What the kernel's page cache holds of a file, in pages.
struct CacheState {
  std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
};

// The cache state of the whole file `fd`; false where the kernel cannot tell.
bool CacheStateOf(int fd, CacheState& state) {
  const std::uint64_t whole_file[2] = {0, 0};
  return ::syscall(SYS_cachestat, fd, whole_file, &state, 0) == 0;
}

bool OnTmpfs(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// The reading end of a pipe that is fed `content`, then closed.
class FedPipe {
 public:
  explicit FedPipe(const std::string& content) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end_ = UniqueFd(ends[0]);
    write_end_ = UniqueFd(ends[1]);
    feeder_ = std::thread([this, &content] {
      (void)WriteFully(write_end_.Get(), content.data(), content.size());
      write_end_.Close();
    });
  }
  // Drains what a failed test left unread, so the feeder can finish.
  ~FedPipe() {
    char rest[4096];
    while (::read(read_end_.Get(), rest, sizeof rest) > 0) {
    }
    feeder_.join();
  }
  int Fd() const { return read_end_.Get(); }

 private:
  UniqueFd read_end_, write_end_;
  std::thread feeder_;
};

TEST(ReadToEnd, ReadsAPipeWhateverItsChunks) {
  const std::string content(200000, 'x');
  FedPipe pipe(content);
  std::string read = "kept:";
  ASSERT_TRUE(ReadToEnd(pipe.Fd(), read));
  EXPECT_EQ(read, "kept:" + content);
}

TEST(ReadToEnd, FailsOnAFolderKeepingWhatItHad) {
  const TempDir dir;
  const UniqueFd folder = test_support::Open(dir.Path(), O_RDONLY | O_DIRECTORY);
  std::string read = "kept";
  EXPECT_FALSE(ReadToEnd(folder.Get(), read));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(read, "kept");
}

// Where the kernel cannot copy (from a pipe, across some file systems) the
// copy goes through a buffer, and starts the disk on each mebibyte as the
// kernel's copy does: the flush that follows finds little left to write.
TEST(CopyToEnd, ThroughABufferStartsTheDiskAsItGoes) {
  const TempDir dir;
  if (OnTmpfs(dir.Path())) GTEST_SKIP() << "a tmpfs writes nothing to a disk";
  const UniqueFd copy = test_support::Open(dir / "copy", O_WRONLY | O_CREAT | O_EXCL, 0600);
  constexpr std::size_t kSize = std::size_t{8} << 20;
  const std::string content(kSize, 'x');
  {
    FedPipe pipe(content);
    ASSERT_TRUE(CopyToEnd(pipe.Fd(), copy.Get()));
  }
  CacheState cache{};
  if (!CacheStateOf(copy.Get(), cache)) GTEST_SKIP() << "the kernel has no cachestat";
  const std::uint64_t pages = kSize / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // At most the last mebibyte waits; a copy that started nothing leaves all.
  EXPECT_LT(cache.dirty, pages / 4) << cache.dirty << " of " << pages << " pages still dirty";
  EXPECT_EQ(test_support::ReadFile(dir / "copy"), content);
}

}  // namespace
}  // namespace okikae
