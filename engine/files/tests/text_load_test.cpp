#include "files/text_load.h"
#include "files/writer_watch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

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
using test_support::RunAsNobody;
using test_support::RunningAsRoot;
using test_support::SmallFileSystem;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

// `file` is the bytes written to disk, `text` what the load must return for them.
struct LoadCase {
  const char* name;
  std::string file;
  std::string text;
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, GivesTheFileTextWithCrLfLineBreaks) {
  TempDir dir;
  WriteFile(dir / "a.txt", GetParam().file);
  EXPECT_EQ(LoadTextFile(dir / "a.txt").text, GetParam().text);
}

// Each LF, CR or CRLF counts as one break and comes out as CRLF, so the pair after "three" is not
// doubled. A CR as the very last byte has no following byte to pair with and must still become a
// whole break.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTable,
    ::testing::Values(
        LoadCase{"MixedLineBreaks", "one\ntwo\rthree\r\nfour", "one\r\ntwo\r\nthree\r\nfour"},
        LoadCase{"ByteOrderMarkKeptNoFinalBreakAdded", "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
        LoadCase{"LoneCrAtTheEnd", "a\r", "a\r\n"},
        LoadCase{"EmptyFile", "", ""}),
    test_support::RowName());

TEST(LoadTextFile, MessageNamesThePathAsListed) {
  TempDir dir;
  const std::string path = dir / "missing file.txt";
  try {
    LoadTextFile(path);
    FAIL() << "no failure";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(messages::FixedMessageOf(e), "ファイル " + path + " は開けません");
  }
}

// What the path names, made in a fresh folder; and what the load must say.
struct LoadFailureCase {
  const char* name;
  // Returns the path to load. It runs inside the test body, since it needs that test's own folder.
  std::function<std::string(const TempDir&)> make;
  // Open stands for EFOpenError; the other two both mean EFReadError, and HoldsNul also checks
  // that the message holds the path and "NUL".
  enum { Open, HoldsNul, TooLarge } expect;
};

std::string MakeMissing(const TempDir& dir) { return dir / "missing.txt"; }

std::string MakeFolder(const TempDir& dir) {
  ::mkdir((dir / "folder").c_str(), 0755);
  return dir / "folder";
}

std::string MakeFifo(const TempDir& dir) {
  ::mkfifo((dir / "fifo").c_str(), 0644);
  return dir / "fifo";
}

std::string MakeSocket(const TempDir& dir) {
  const std::string path = dir / "socket";
  // The bind creates the name in the folder. Closing the descriptor on return does not remove it,
  // so a socket without an owner is left for the load to find.
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short of the array, so sun_path keeps a
  // final NUL.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return path;
}

std::string MakeNul(const TempDir& dir) {
  // The length is given because a string built from the bare literal would end at "ab".
  WriteFile(dir / "nul.txt", std::string("ab\0cd", 5));
  return dir / "nul.txt";
}

std::string MakeUtf16(const TempDir& dir) {
  // The literal is split because "a" is a hex digit and would be read as part of the \xFE escape.
  // The six bytes are FF FE 61 00 62 00: the zero halves of plain letters are the NULs the load
  // must find.
  WriteFile(dir / "utf16.txt", std::string("\xFF\xFE" "a\0b\0", 6));
  return dir / "utf16.txt";
}

// 2 GiB, sparse, so it costs no disk.
std::string MakeTooLarge(const TempDir& dir) {
  const std::string path = dir / "huge.txt";
  WriteFile(path, "");
  // The shift is done in off_t, as 1 << 31 does not fit a 32-bit int. Without the throw, a failed
  // truncate would leave an empty file, which loads without failure.
  if (::truncate(path.c_str(), off_t{1} << 31) != 0) throw std::runtime_error("truncate");
  return path;
}

class LoadFailureTable : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadFailureTable, Fails) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  switch (GetParam().expect) {
    case LoadFailureCase::Open:
      EXPECT_THROW(LoadTextFile(path), EFOpenError);
      break;
    case LoadFailureCase::HoldsNul:
      // Caught by hand rather than with EXPECT_THROW, because the message is checked too.
      try {
        LoadTextFile(path);
        ADD_FAILURE() << "no failure";
      } catch (const EFReadError& e) {
        EXPECT_NE(messages::FixedMessageOf(e).find(path), std::string::npos);
        EXPECT_NE(messages::FixedMessageOf(e).find("NUL"), std::string::npos);
      }
      break;
    case LoadFailureCase::TooLarge:
      EXPECT_THROW(LoadTextFile(path), EFReadError);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoadFailureTable,
    ::testing::Values(LoadFailureCase{"Missing", MakeMissing, LoadFailureCase::Open},
                      LoadFailureCase{"Folder", MakeFolder, LoadFailureCase::Open},
                      LoadFailureCase{"FifoWithoutWriter", MakeFifo, LoadFailureCase::Open},
                      LoadFailureCase{"Socket", MakeSocket, LoadFailureCase::Open},
                      LoadFailureCase{"NulByte", MakeNul, LoadFailureCase::HoldsNul},
                      LoadFailureCase{"Utf16", MakeUtf16, LoadFailureCase::HoldsNul},
                      LoadFailureCase{"TwoGiB", MakeTooLarge, LoadFailureCase::TooLarge}),
    test_support::RowName());

TEST(LoadTextFile, DeviceIsNeverRead) {
  // /dev/zero has no end, so reading up to it would never return, while /dev/null would pass for
  // an empty file. Both have to be refused for what they are, not for what they deliver.
  EXPECT_THROW(LoadTextFile("/dev/zero"), EFOpenError);
  EXPECT_THROW(LoadTextFile("/dev/null"), EFOpenError);
}

// A FIFO that a writer holds open must not be waited on either.
TEST(LoadTextFile, FifoWithAWriterDoesNotBlock) {
  TempDir dir;
  const std::string path = MakeFifo(dir);
  // The reader comes first: a non-blocking open for writing fails with ENXIO while nobody has the
  // FIFO open for reading. Both ends stay open during the load, so a read of the empty pipe would
  // wait instead of reporting its end.
  const UniqueFd reader = test_support::Open(path, O_RDONLY | O_NONBLOCK);
  const UniqueFd writer = test_support::Open(path, O_WRONLY | O_NONBLOCK);
  ASSERT_TRUE(writer.Valid());
  EXPECT_THROW(LoadTextFile(path), EFOpenError);
}

// Files of the kernel's that claim a size they never deliver.
TEST(LoadTextFile, ShortReadIsRefused) {
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                           "/sys/kernel/profiling"}) {
    struct stat st;
    // Only a regular file that claims exactly 4096 bytes is of use here; a path that is absent or
    // differs on this machine is passed over.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096) continue;
    if (::access(path, R_OK) != 0) continue;
    try {
      LoadTextFile(path);
      ADD_FAILURE() << "no failure for " << path;
    } catch (const EFReadError& e) {
      EXPECT_NE(messages::FixedMessageOf(e).find(path), std::string::npos);
    }
    // One suitable file is enough; the skip below is reached only when none was found.
    return;
  }
  GTEST_SKIP() << "no file here that reads shorter than its size";
}

TEST(LoadTextFile, RefusedWhileAnotherHolderLocksTheFileForWriting) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  UniqueFd other = test_support::Open(dir / "a.txt", O_RDWR);
  // flock belongs to the open file, not to the process, so a second open in this same process
  // conflicts just as another program would.
  ASSERT_EQ(::flock(other.Get(), LOCK_EX), 0);
  EXPECT_THROW(LoadTextFile(dir / "a.txt"), EFOpenError);
  // Closing the only descriptor of that open gives its lock back, so the same load now succeeds.
  other.Close();
  EXPECT_EQ(LoadTextFile(dir / "a.txt").text, "text");
}

TEST(LoadTextFile, ReadersShareTheFile) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  const UniqueFd other = test_support::Open(dir / "a.txt", O_RDONLY);
  ASSERT_EQ(::flock(other.Get(), LOCK_SH), 0);
  EXPECT_EQ(LoadTextFile(dir / "a.txt").text, "text");
}

// The number the next descriptor opened would get.
int LowestFreeDescriptor() { return UniqueFd(::dup(0)).Get(); }

TEST(LoadTextFile, ClosesTheFileOnEveryPath) {
  TempDir dir;
  WriteFile(dir / "ok.txt", "text");
  WriteFile(dir / "nul.txt", std::string("a\0", 2));
  // dup takes the lowest free number and the probe closes it at once. If 3 is free, both probes
  // give 3; a descriptor leaked in between would hold 3 and push the second probe to 4.
  const int probe_before = LowestFreeDescriptor();
  // The result is dropped, so the loaded file is destroyed, and must be closed, by the end of this
  // statement.
  LoadTextFile(dir / "ok.txt");
  EXPECT_THROW(LoadTextFile(dir / "nul.txt"), EFReadError);
  EXPECT_THROW(LoadTextFile(dir / "missing.txt"), EFOpenError);
  const int probe_after = LowestFreeDescriptor();
  EXPECT_EQ(probe_after, probe_before);  // the lowest free descriptor is free again
}

// From load to save the file is locked against writers that lock: one that
// comes meanwhile is refused, and the lock is given back with the file.
TEST(LoadTextFile, HoldsASharedLockUntilTheLoadedFileGoes) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  // Opens the file anew on each call and closes it on return, so a lock it does win is not kept.
  // Without LOCK_NB the call would wait for a lock that this same thread holds.
  const auto writer_refused = [&] {
    const UniqueFd other = test_support::Open(dir / "a.txt", O_RDWR);
    return ::flock(other.Get(), LOCK_EX | LOCK_NB) != 0;
  };
  {
    // Only the file part is kept from the result; the lock must live on with it until the inner
    // block ends.
    const LoadedFile loaded = LoadTextFile(dir / "a.txt").file;
    EXPECT_TRUE(writer_refused());
    EXPECT_EQ(loaded.name, "a.txt");
    EXPECT_EQ(loaded.seen.st_ino, StatOf(dir / "a.txt").st_ino);
  }
  EXPECT_FALSE(writer_refused());
}

TEST(LoadTextFile, ListedLinkIsFollowedOnceToItsFile) {
  TempDir dir;
  ::mkdir((dir / "real").c_str(), 0755);
  WriteFile(dir / "real/target.txt", "text");
  ASSERT_EQ(::symlink("real/target.txt", (dir / "link.txt").c_str()), 0);
  const LoadedText loaded = LoadTextFile(dir / "link.txt");
  // `path` stays as listed, while `name` and `seen` describe the file the link leads to.
  EXPECT_EQ(loaded.file.path, dir / "link.txt");
  EXPECT_EQ(loaded.file.name, "target.txt");
  EXPECT_EQ(loaded.file.seen.st_ino, StatOf(dir / "real/target.txt").st_ino);
  EXPECT_EQ(loaded.text, "text");
}

// A file mounted over its name is known as such from the load on: by the
// file itself when it is listed by that name or through a link (even for a
// mount made after the run read the mount table), and by the mount table
// when it is listed by its source's name. A file that merely sits in a
// mounted folder is not.
TEST(LoadTextFile, KnowsAFileMountedOverAName) {
  OKIKAE_REQUIRE_ROOT();
  const SmallFileSystem disk(std::size_t{1} << 20);  // a private mount namespace
  disk.Write("source.txt", "text");
  // A bind mount of a file needs an existing file to cover, hence the empty one.
  disk.Write("view.txt", "");
  disk.Write("plain.txt", "text");
  ASSERT_EQ(::mkdir((disk / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((disk / "over").c_str(), 0755), 0);
  disk.Write("folder/inside.txt", "text");
  ASSERT_EQ(::symlink("view.txt", (disk / "link.txt").c_str()), 0);
  ASSERT_EQ(::mount((disk / "source.txt").c_str(), (disk / "view.txt").c_str(), nullptr, MS_BIND,
                    nullptr),
            0);
  ASSERT_EQ(::mount((disk / "folder").c_str(), (disk / "over").c_str(), nullptr, MS_BIND, nullptr),
            0);
  struct Row {
    const char* listed;
    bool seen_by_the_file;  // with guards that know no mount table
    bool seen_with_the_table;
  };
  const RunGuards knowing_nothing;
  // Gathered after both mounts, or the table would not list them.
  const RunGuards gathered = RunGuards::Gather();
  // source.txt is the row that tells the two guards apart: nothing about the file itself shows
  // that it is mounted elsewhere, only the table does. over/inside.txt is reached through a mount,
  // but the mount point is its folder, so it stays false in both columns.
  for (const Row& row : {Row{"view.txt", true, true}, Row{"link.txt", true, true},
                         Row{"source.txt", false, true}, Row{"plain.txt", false, false},
                         Row{"folder/inside.txt", false, false},
                         Row{"over/inside.txt", false, false}}) {
    EXPECT_EQ(OpenTextFile(disk / row.listed, knowing_nothing).own_mount, row.seen_by_the_file)
        << row.listed;
    EXPECT_EQ(OpenTextFile(disk / row.listed, gathered).own_mount, row.seen_with_the_table)
        << row.listed;
  }
  ::umount2((disk / "over").c_str(), MNT_DETACH);
  ::umount2((disk / "view.txt").c_str(), MNT_DETACH);
}

// What the load learns of other programs' writers. A reader does not stand
// in a lease's way; a writer that has the file open, or mapped, does, and
// the load knows it; a lease the runner may not take (another user's file,
// for a runner who is not root) leaves the file unwatched, and loaded.
struct WatchRow {
  const char* name;
  int other_opens;  // how another holder has the file open: 0 for not at all
  bool mapped;      // and whether it mapped it, shared and writable, and closed it
  WriterWatch expected;
};

class WriterWatchAtTheLoad : public ::testing::TestWithParam<WatchRow> {};

TEST_P(WriterWatchAtTheLoad, TellsWhetherAWriterCouldGoUnseen) {
  const WatchRow& row = GetParam();
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  UniqueFd other;
  void* mapped = MAP_FAILED;
  if (row.other_opens != 0) other = test_support::Open(dir / "a.txt", row.other_opens);
  if (row.mapped) {
    mapped = ::mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, other.Get(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    other.Close();
  }
  const LoadedText loaded = LoadTextFile(dir / "a.txt");
  EXPECT_EQ(loaded.file.writers, row.expected);
  EXPECT_FALSE(WriterCame(loaded.file.file.Get(), loaded.file.writers));
  if (mapped != MAP_FAILED) ::munmap(mapped, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WriterWatchAtTheLoad,
    ::testing::Values(WatchRow{"NobodyElse", 0, false, WriterWatch::Leased},
                      WatchRow{"AReader", O_RDONLY, false, WriterWatch::Leased},
                      WatchRow{"AWriter", O_WRONLY, false, WriterWatch::WriterBeforeTheLoad},
                      WatchRow{"AWritableMapping", O_RDWR, true, WriterWatch::WriterBeforeTheLoad}),
    test_support::RowName());

// A writer that opens the file after the load breaks the lease, and its
// open goes on at once: the lease is given back, not waited out.
TEST(WriterWatch, AWriterThatOpensAfterTheLoadIsSeen) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  const LoadedText loaded = LoadTextFile(dir / "a.txt");
  ASSERT_EQ(loaded.file.writers, WriterWatch::Leased);
  // The same process as the lease's holder: the open waits for the signal
  // that gives the lease back, and that signal comes to this process.
  const UniqueFd writer = test_support::Open(dir / "a.txt", O_WRONLY);
  ASSERT_TRUE(writer.Valid());
  EXPECT_TRUE(WriterCame(loaded.file.file.Get(), loaded.file.writers));
}

// A break the kernel cannot queue as the lease's own signal (the runner's
// queue of signals is full) comes as SIGIO: it ends nothing, and the writer
// is seen all the same; its open goes on once the lease is given up.
TEST(WriterWatch, ABreakToldBySigioEndsNothingAndIsSeen) {
  OKIKAE_REQUIRE_ROOT();  // a user of its own, whose queue of signals is this test's alone
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteFile(dir / "a.txt", "text");
  ASSERT_EQ(::chown((dir / "a.txt").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(RunAsNobody([&] {
              const rlimit none{0, 0};
              if (::setrlimit(RLIMIT_SIGPENDING, &none) != 0) return 2;
              LoadedText loaded = LoadTextFile(dir / "a.txt");
              if (loaded.file.writers != WriterWatch::Leased) return 3;
              const pid_t writer = ::fork();
              if (writer == 0) {
                const int fd = ::open((dir / "a.txt").c_str(), O_WRONLY | O_CLOEXEC);
                ::_exit(fd >= 0 ? 0 : 1);
              }
              while (!WriterCame(loaded.file.file.Get(), loaded.file.writers)) ::sched_yield();
              StopWatching(loaded.file.file.Get(), loaded.file.writers);
              int status = 0;
              return ::waitpid(writer, &status, 0) == writer && WIFEXITED(status) &&
                             WEXITSTATUS(status) == 0
                         ? 0
                         : 4;
            }),
            0);
}

TEST(WriterWatch, AnotherUsersFileIsLoadedUnwatched) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  WriteFile(dir / "roots.txt", "text", 0644);
  EXPECT_EQ(RunAsNobody([&] {
              const LoadedText loaded = LoadTextFile(dir / "roots.txt");
              return loaded.file.writers == WriterWatch::Unwatched && loaded.text == "text" ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace okikae
