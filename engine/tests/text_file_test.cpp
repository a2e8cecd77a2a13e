/*
 * Exercises LoadTextFile and SaveTextFile against real files, folders, links, devices and mounts.
 * The loading half checks line-break conversion, what the listener is told, and that a refused
 * load leaves the box as it was. The saving half checks that the new text arrives whole, that
 * owner, mode and links survive, and that a failed save keeps the old bytes and leaves no stray
 * file. Tests that need another user or a mount are skipped without root. Work done as another
 * user happens in a forked child, which reports through its exit code.
 */
#include "engine/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "engine/failures.h"
#include "engine/tests/file_testing.h"
#include "engine/tests/recording_listener.h"

namespace okikae {
namespace {

using testing::Exists;
using testing::kNobody;
using testing::LstatOf;
using testing::ReadFile;
using testing::RecordingListener;
using testing::RunAsNobody;
using testing::RunningAsRoot;
using testing::SmallFileSystem;
using testing::StatOf;
using testing::TempDir;
using testing::WriteFile;

// ---- Loading ---------------------------------------------------------------

struct LoadCase {
  const char* name;
  std::string file;
  // Starting text differs from the expected one in each row, so a load that did nothing would
  // fail.
  std::string box_before;
  std::string box_after;
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, PutsTheFileTextWithCrLfLineBreaksIntoTheBox) {
  TempDir dir;
  WriteFile(dir / "a.txt", GetParam().file);
  TextBox box(GetParam().box_before);
  LoadTextFile(dir / "a.txt", box);
  EXPECT_EQ(box.WholeText(), GetParam().box_after);
}

// In the first row a lone LF, a lone CR and a CR LF each become one CR LF; the pair that is
// already whole must not be doubled.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTable,
    ::testing::Values(
        LoadCase{"MixedLineBreaks", "one\ntwo\rthree\r\nfour", "\r\n", "one\r\ntwo\r\nthree\r\nfour"},
        LoadCase{"ByteOrderMarkKeptNoFinalBreakAdded", "\xEF\xBB\xBFtext", "", "\xEF\xBB\xBFtext"},
        LoadCase{"EmptyFileEmptiesTheBox", "", "\r\n", ""}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(LoadTextFile, LeavesTheBoxAloneWhenItAlreadyHoldsTheText) {
  TempDir dir;
  WriteFile(dir / "same.txt", "a\nb");
  // The file holds "a\nb", which equals the box only after conversion, so the comparison has to
  // use the converted text.
  TextBox box("a\r\nb");
  RecordingListener listener(box);
  box.SetListener(&listener);
  LoadTextFile(dir / "same.txt", box);
  EXPECT_EQ(listener.text_changes, 0);
  // A repaint is still asked for once although the text did not change.
  EXPECT_EQ(listener.repaints, 1);
}

TEST(LoadTextFile, ChangesTheTextWithRedrawOffAndRepaintsOnce) {
  TempDir dir;
  WriteFile(dir / "a.txt", "new");
  TextBox box("old");
  RecordingListener listener(box);
  box.SetListener(&listener);
  LoadTextFile(dir / "a.txt", box);
  EXPECT_EQ(listener.text_changes, 1);
  // The listener looks at RedrawEnabled inside TextChanged, so zero here means that redraw was off
  // at the moment of the change, not merely at some point in the load.
  EXPECT_EQ(listener.changes_while_drawing, 0);
  EXPECT_EQ(listener.repaints, 1);
  EXPECT_TRUE(box.RedrawEnabled());
}

TEST(LoadTextFile, BoxCapacityRefusalRepaintsAndKeepsTheBox) {
  TempDir dir;
  WriteFile(dir / "big.txt", "0123456789");
  TextBox box("old");
  // Ten bytes against a capacity of five. The refusal comes as an exception, and redraw must be on
  // again afterwards or the box would stop painting.
  box.SetCapacity(5);
  RecordingListener listener(box);
  box.SetListener(&listener);
  EXPECT_THROW(LoadTextFile(dir / "big.txt", box), EBoxCapacityError);
  EXPECT_EQ(box.WholeText(), "old");
  EXPECT_TRUE(box.RedrawEnabled());
  EXPECT_EQ(listener.repaints, 1);
  EXPECT_EQ(ReadFile(dir / "big.txt"), "0123456789");
}

TEST(LoadTextFile, CapacityCountsTheConvertedText) {
  TempDir dir;
  WriteFile(dir / "lf.txt", "a\nb");  // 3 bytes, 4 once made CR LF
  TextBox box;
  box.SetCapacity(3);
  EXPECT_THROW(LoadTextFile(dir / "lf.txt", box), EBoxCapacityError);
}

TEST(LoadTextFile, MessageNamesThePathAsListed) {
  TempDir dir;
  const std::string path = dir / "missing file.txt";
  TextBox box;
  try {
    LoadTextFile(path, box);
    FAIL() << "no failure";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + path + " は開けません");
  }
}

// What the path names, made in a fresh folder; and what the load must say.
struct LoadFailureCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;
  // Selects the exception the load must throw; HoldsNul also asks for the path and the word NUL in
  // the message.
  enum { Open, HoldsNul, TooLarge } expect;
};

std::string MakeMissing(const TempDir& dir) { return dir / "missing.txt"; }

std::string MakeFolder(const TempDir& dir) {
  ::mkdir((dir / "folder").c_str(), 0755);
  return dir / "folder";
}

// A plain blocking open for reading would wait here until some writer turned up, so a load that
// opens the path that way hangs the test.
std::string MakeFifo(const TempDir& dir) {
  ::mkfifo((dir / "fifo").c_str(), 0644);
  return dir / "fifo";
}

std::string MakeSocket(const TempDir& dir) {
  const std::string path = dir / "socket";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and at most size minus one bytes are copied, so the path stays
  // NUL-terminated. bind makes the name in the folder, and the name remains after the descriptor
  // is closed.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  return path;
}

std::string MakeNul(const TempDir& dir) {
  // The length is given because a string built from the bare literal would end at the first NUL,
  // as "ab".
  WriteFile(dir / "nul.txt", std::string("ab\0cd", 5));
  return dir / "nul.txt";
}

std::string MakeUtf16(const TempDir& dir) {
  // The byte order mark FF FE, then "ab" as 61 00 62 00: six bytes with a NUL at index 3. The
  // literal is split because "\xFEa" would be read as one longer hex escape.
  WriteFile(dir / "utf16.txt", std::string("\xFF\xFE" "a\0b\0", 6));
  return dir / "utf16.txt";
}

// 2 GiB, sparse, so it costs no disk.
std::string MakeTooLarge(const TempDir& dir) {
  const std::string path = dir / "huge.txt";
  WriteFile(path, "");
  // The shift gives 2147483648, one more than a signed 32-bit integer can hold; off_t keeps the
  // shift itself from overflowing int.
  if (::truncate(path.c_str(), off_t{1} << 31) != 0) throw std::runtime_error("truncate");
  return path;
}

class LoadFailureTable : public ::testing::TestWithParam<LoadFailureCase> {};

// Whatever the path turns out to be, the box must keep its text, with no change reported even
// briefly and redraw left on.
TEST_P(LoadFailureTable, FailsBeforeTheBoxChanges) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  TextBox box("before");
  RecordingListener listener(box);
  box.SetListener(&listener);
  switch (GetParam().expect) {
    case LoadFailureCase::Open:
      EXPECT_THROW(LoadTextFile(path, box), EFOpenError);
      break;
    case LoadFailureCase::HoldsNul:
      // Caught by hand rather than with EXPECT_THROW because the message is examined too.
      try {
        LoadTextFile(path, box);
        ADD_FAILURE() << "no failure";
      } catch (const EFReadError& e) {
        EXPECT_NE(e.Message().find(path), std::string::npos);
        EXPECT_NE(e.Message().find("NUL"), std::string::npos);
      }
      break;
    case LoadFailureCase::TooLarge:
      EXPECT_THROW(LoadTextFile(path, box), EFReadError);
      break;
  }
  EXPECT_EQ(box.WholeText(), "before");
  EXPECT_EQ(listener.text_changes, 0);
  EXPECT_TRUE(box.RedrawEnabled());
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadTextFile, DeviceIsNeverRead) {
  TextBox box("before");
  // Reading /dev/zero would never reach an end, and /dev/null would look like an empty file and
  // empty the box, so both must be turned away at opening.
  EXPECT_THROW(LoadTextFile("/dev/zero", box), EFOpenError);
  EXPECT_THROW(LoadTextFile("/dev/null", box), EFOpenError);
  EXPECT_EQ(box.WholeText(), "before");
}

// A FIFO that a writer holds open must not be waited on either.
TEST(LoadTextFile, FifoWithAWriterDoesNotBlock) {
  TempDir dir;
  const std::string path = MakeFifo(dir);
  // The reader has to come first: a non-blocking open for writing fails with ENXIO while nobody
  // has the FIFO open for reading.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  TextBox box;
  EXPECT_THROW(LoadTextFile(path, box), EFOpenError);
  ::close(writer);
  ::close(reader);
}

// Files of the kernel's that claim a size they never deliver.
TEST(LoadTextFile, ShortReadIsRefused) {
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                           "/sys/kernel/profiling"}) {
    struct stat st;
    // Such files report 4096 bytes whatever they hold. Kernels differ in which ones exist, so the
    // loop passes over any that are absent, not regular or of another size.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096) continue;
    if (::access(path, R_OK) != 0) continue;
    TextBox box("before");
    try {
      LoadTextFile(path, box);
      ADD_FAILURE() << "no failure for " << path;
    } catch (const EFReadError& e) {
      EXPECT_NE(e.Message().find(path), std::string::npos);
    }
    EXPECT_EQ(box.WholeText(), "before");
    // One suitable file settles the question; the skip below is reached only when none qualified.
    return;
  }
  GTEST_SKIP() << "no file here that reads shorter than its size";
}

TEST(LoadTextFile, RefusedWhileAnotherHolderLocksTheFileForWriting) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  // flock locks belong to the open file description, not to the process, so this second open
  // conflicts with the load's own even though both are in one process.
  const int other = ::open((dir / "a.txt").c_str(), O_RDWR);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  TextBox box;
  EXPECT_THROW(LoadTextFile(dir / "a.txt", box), EFOpenError);
  ::close(other);
  // Closing the only descriptor released the lock, so the same load now succeeds; the lock alone
  // caused the refusal.
  LoadTextFile(dir / "a.txt", box);
  EXPECT_EQ(box.WholeText(), "text");
}

TEST(LoadTextFile, ReadersShareTheFile) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text");
  const int other = ::open((dir / "a.txt").c_str(), O_RDONLY);
  // Shared locks go together, so a load that took an exclusive one would be refused here.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  TextBox box;
  LoadTextFile(dir / "a.txt", box);
  EXPECT_EQ(box.WholeText(), "text");
  ::close(other);
}

TEST(LoadTextFile, ClosesTheFileOnEveryPath) {
  TempDir dir;
  WriteFile(dir / "ok.txt", "text");
  WriteFile(dir / "nul.txt", std::string("a\0", 2));
  WriteFile(dir / "big.txt", "0123456789");
  // dup returns the lowest free descriptor number, so a descriptor left open by any of the loads
  // below would push the second probe higher. They cover a success, a refused content and a full
  // box.
  const int probe_before = ::dup(0);
  ::close(probe_before);
  TextBox box;
  LoadTextFile(dir / "ok.txt", box);
  EXPECT_THROW(LoadTextFile(dir / "nul.txt", box), EFReadError);
  box.SetCapacity(2);
  EXPECT_THROW(LoadTextFile(dir / "big.txt", box), EBoxCapacityError);
  const int probe_after = ::dup(0);
  ::close(probe_after);
  EXPECT_EQ(probe_after, probe_before);  // the lowest free descriptor is free again
}

// ---- Saving ----------------------------------------------------------------

TEST(SaveTextFile, WritesExactlyTheAfterBoxText) {
  TempDir dir;
  // The old content is longer than the new, so any of it left behind would show after the saved
  // text.
  WriteFile(dir / "a.txt", "a much longer old content\n");
  TextBox box("new\r\ntext");
  PendingFlush flush;
  SaveTextFile(dir / "a.txt", box, flush);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new\r\ntext");
  // Nothing but the file itself may remain in the folder, so a helper file made for the save has
  // to be gone.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
  // The save has handed its file system to the flush, which the caller runs later; FlushAll is not
  // called here.
  EXPECT_EQ(flush.FileSystemCount(), 1u);
}

// A reader that had the file open before the save still sees the old bytes:
// the new content went to a new file, so no moment ever showed a mix.
TEST(SaveTextFile, NewContentTakesTheOldOnesPlaceWhole) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old content");
  const int reader = ::open((dir / "a.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  TextBox box("new");
  PendingFlush flush;
  SaveTextFile(dir / "a.txt", box, flush);
  char seen[32] = {};
  // 11 is the length of "old content". The old descriptor still reaches the old file, which lives
  // on without a name until it is closed.
  EXPECT_EQ(::pread(reader, seen, sizeof seen, 0), 11);
  EXPECT_STREQ(seen, "old content");
  ::close(reader);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
}

// Large texts go out a mebibyte at a time, each piece handed to the disk at
// once: every byte must still land in its place, at and around the piece
// boundaries and with a short tail.
class SavedSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SavedSize, LargeTextIsWrittenWhole) {
  std::string text(GetParam(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The term i * 7 alone repeats every 26 bytes; i / 4093 shifts it by one letter at each 4093
    // bytes. At i = 4093 the sum is 28652, a multiple of 26, giving 'a' where the unshifted
    // pattern has 'z'. A piece written at the wrong offset therefore shows.
    text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);  // no two pieces alike
  }
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  TextBox box(text);
  PendingFlush flush;
  SaveTextFile(dir / "a.txt", box, flush);
  flush.FlushAll();
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(ReadFile(dir / "a.txt") == text) << "the saved bytes differ";
  EXPECT_EQ(StatOf(dir / "a.txt").st_size, static_cast<off_t>(text.size()));
}

constexpr std::size_t kMiB = std::size_t{1} << 20;
// One byte below, at and above a piece, then two whole pieces. The last size is 2621443 bytes: two
// pieces and a tail of 524291.
INSTANTIATE_TEST_SUITE_P(Sizes, SavedSize,
                         ::testing::Values(kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 5 * kMiB / 2 + 3),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(SaveTextFile, EmptyTextLeavesAnEmptyFile) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  TextBox box;
  PendingFlush flush;
  SaveTextFile(dir / "a.txt", box, flush);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

// With no old file there is no owner, mode or lock to respect, and the save must create the name
// rather than refuse.
TEST(SaveTextFile, MissingFileIsMadeAnew) {
  TempDir dir;
  TextBox box("fresh");
  PendingFlush flush;
  SaveTextFile(dir / "gone.txt", box, flush);
  EXPECT_EQ(ReadFile(dir / "gone.txt"), "fresh");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"gone.txt"});
}

// Modes a usual umask (022) leaves alone, modes it would cut, and set-id bits
// that a change of owner would drop.
class SavedMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(SavedMode, KeepsPermissionBitsOwnerAndGroup) {
  // 0200 is the owner's write bit. A mode such as 0400 stops an ordinary user from saving, while
  // root is not held back by it.
  if (!RunningAsRoot() && (GetParam() & 0200) == 0) GTEST_SKIP() << "not writable but by root";
  TempDir dir;
  const std::string path = dir / "a.txt";
  WriteFile(path, "old", GetParam());
  if (RunningAsRoot()) {
    // The file is given to a user other than the one saving, so a replacement made by root shows
    // up unless its owner and group are set to match.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);  // chown dropped set-id bits
  }
  const struct stat before = StatOf(path);
  TextBox box("new");
  PendingFlush flush;
  SaveTextFile(path, box, flush);
  const struct stat after = StatOf(path);
  EXPECT_EQ(ReadFile(path), "new");
  // st_mode holds the file type as well as the permission, set-id and sticky bits, so all of them
  // are compared at once.
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// The test names spell the mode in octal, digit by digit, because to_string would print decimal:
// 02755 is 1517, which gives 2, 7, 5, 5 and the name Mode02755.
INSTANTIATE_TEST_SUITE_P(Modes, SavedMode,
                         ::testing::Values(0644, 0604, 0600, 0666, 0777, 0400, 02755, 04755, 01644),
                         [](const auto& info) { return "Mode0" + std::to_string(info.param / 512) +
                                                       std::to_string(info.param / 64 % 8) +
                                                       std::to_string(info.param / 8 % 8) +
                                                       std::to_string(info.param % 8); });

TEST(SaveTextFile, HardLinkedFileKeepsItsIdentity) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old old old");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  // Renaming a new file over a.txt would leave b.txt on the old inode with the old text. The same
  // inode and a link count of two show that the shared file itself was rewritten.
  const ino_t inode = StatOf(dir / "a.txt").st_ino;
  TextBox box("new");
  PendingFlush flush;
  SaveTextFile(dir / "a.txt", box, flush);
  // Three bytes over eleven: an in-place save must also cut the file, or old text would trail
  // after the new.
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "new");
  EXPECT_EQ(StatOf(dir / "a.txt").st_ino, inode);
  EXPECT_EQ(StatOf(dir / "a.txt").st_nlink, 2u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(SaveTextFile, HardLinkedFileGrowsInPlace) {
  TempDir dir;
  WriteFile(dir / "a.txt", "ab");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  // The opposite of the shrinking case: two bytes become 100000, read back through the other name.
  TextBox box(std::string(100000, 'x'));
  PendingFlush flush;
  SaveTextFile(dir / "a.txt", box, flush);
  EXPECT_EQ(ReadFile(dir / "b.txt"), std::string(100000, 'x'));
}

TEST(SaveTextFile, SymbolicLinkStaysALinkAndItsTargetIsRewritten) {
  TempDir dir;
  ::mkdir((dir / "real").c_str(), 0755);
  WriteFile(dir / "real/target.txt", "old");
  // A relative target is resolved from the link's own folder, not from the working directory, so
  // the save has to find real/target.txt under the temporary folder.
  ASSERT_EQ(::symlink("real/target.txt", (dir / "link.txt").c_str()), 0);
  TextBox box("new");
  PendingFlush flush;
  SaveTextFile(dir / "link.txt", box, flush);
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "link.txt").st_mode));
  EXPECT_EQ(ReadFile(dir / "real/target.txt"), "new");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.txt", "real"}));
  // The new file was made beside the target, and is gone.
  EXPECT_EQ(testing::NamesIn(dir / "real"), std::vector<std::string>{"target.txt"});
}

TEST(SaveTextFile, LinkToALinkRewritesTheLastTarget) {
  TempDir dir;
  WriteFile(dir / "target.txt", "old");
  ASSERT_EQ(::symlink("target.txt", (dir / "one").c_str()), 0);
  // The chain runs from two to one to target.txt. Stopping after the first step would replace the
  // link "one" with a regular file.
  ASSERT_EQ(::symlink("one", (dir / "two").c_str()), 0);
  TextBox box("new");
  PendingFlush flush;
  SaveTextFile(dir / "two", box, flush);
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "one").st_mode));
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "two").st_mode));
  EXPECT_EQ(ReadFile(dir / "target.txt"), "new");
}

TEST(SaveTextFile, MessageNamesThePathAsListed) {
  TempDir dir;
  // The folder is missing, so the file cannot be created. The message must carry the path just as
  // it was passed in, blank included.
  const std::string path = dir / "no folder/a.txt";
  TextBox box("x");
  PendingFlush flush;
  try {
    SaveTextFile(path, box, flush);
    FAIL() << "no failure";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
  }
}

TEST(SaveTextFile, FolderOrFifoCannotBeCreated) {
  TempDir dir;
  const std::string folder = MakeFolder(dir);
  const std::string fifo = MakeFifo(dir);
  TextBox box("x");
  PendingFlush flush;
  EXPECT_THROW(SaveTextFile(folder, box, flush), EFCreateError);
  EXPECT_THROW(SaveTextFile(fifo, box, flush), EFCreateError);  // and does not block
  // Both names are still there and nothing was added by the refused saves.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo", "folder"}));
}

TEST(SaveTextFile, RefusedWhileAnotherHolderHasTheFileOpen) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  const int other = ::open((dir / "a.txt").c_str(), O_RDONLY);
  // A shared lock is enough to stop a save, though it would let a load through.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  TextBox box("new");
  PendingFlush flush;
  EXPECT_THROW(SaveTextFile(dir / "a.txt", box, flush), EFCreateError);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
  ::close(other);
}

// The user may write the folder, so a new file could take the read-only
// file's place; the save must still refuse.
TEST(SaveTextFile, ReadOnlyFileFailsAndKeepsItsContent) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string path = dir / "ro.txt";
  WriteFile(path, "old", 0444);
  // The child owns the file, so the refusal must come from the mode 0444 and not from a foreign
  // owner.
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  // A gtest failure recorded in the forked child would be lost with it, so the verdict travels as
  // the exit code: 0 for the expected refusal, 1 when the save went through.
  const int code = RunAsNobody([&] {
    TextBox box("new");
    PendingFlush flush;
    try {
      SaveTextFile(path, box, flush);
    } catch (const EFCreateError&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ro.txt"});
}

TEST(SaveTextFile, WritableFileInAClosedFolderIsRewrittenInPlace) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // nobody may not add files
  const std::string path = dir / "a.txt";
  WriteFile(path, "old content", 0666);
  const ino_t inode = StatOf(path).st_ino;
  const int code = RunAsNobody([&] {
    TextBox box("new");
    PendingFlush flush;
    SaveTextFile(path, box, flush);
    // Counted inside the child because its flush lives in the child's memory; the parent sees only
    // the exit code.
    return flush.FileSystemCount() == 1 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "new");
  // The same inode and root as owner show that the bytes were rewritten in the existing file.
  EXPECT_EQ(StatOf(path).st_ino, inode);
  EXPECT_EQ(StatOf(path).st_uid, 0u);
}

// Another user's file that we may write: a new file would change its owner,
// so it is rewritten in place instead.
TEST(SaveTextFile, OtherUsersWritableFileKeepsItsOwner) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string path = dir / "a.txt";
  // Written by root, so the file belongs to user 0 while the mode lets others write. The folder is
  // open too, so a new file could be made, but it would belong to the child.
  WriteFile(path, "old", 0666);
  const int code = RunAsNobody([&] {
    TextBox box("new");
    PendingFlush flush;
    SaveTextFile(path, box, flush);
    // Reaching this line is the success report; an exception from the save would end the child
    // with 126 instead.
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(StatOf(path).st_uid, 0u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.txt"});
}

// A file mounted over another name cannot be replaced by a rename, but it
// can be written.
TEST(SaveTextFile, MountedFileIsRewrittenInPlace) {
  OKIKAE_REQUIRE_ROOT();
  testing::SmallFileSystem scratch(64 * 1024);  // a mount namespace of our own
  TempDir dir;
  WriteFile(dir / "real.txt", "old content");
  WriteFile(dir / "mounted.txt", "covered");
  // After the bind mount both names lead to the one file, and "covered" is hidden beneath.
  // Renaming over a mount point fails with EBUSY, so only writing in place can succeed, and the
  // text then shows under real.txt too.
  ASSERT_EQ(::mount((dir / "real.txt").c_str(), (dir / "mounted.txt").c_str(), nullptr, MS_BIND,
                    nullptr),
            0);
  TextBox box("new");
  PendingFlush flush;
  SaveTextFile(dir / "mounted.txt", box, flush);
  EXPECT_EQ(ReadFile(dir / "mounted.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "real.txt"), "new");
  ::umount2((dir / "mounted.txt").c_str(), MNT_DETACH);
  // Listed after the unmount, which also has to come before the folder is removed, since a mount
  // point cannot be unlinked.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"mounted.txt", "real.txt"}));
}

// On a full file system: a failed save keeps the old content whole and
// leaves no stray file, the usual way and the in-place way alike.
TEST(SaveTextFile, FullDiskKeepsTheOldContent) {
  OKIKAE_REQUIRE_ROOT();
  SmallFileSystem disk(256 * 1024);
  const std::string old(10000, 'o');
  WriteFile(disk / "a.txt", old);
  // Filled only after a.txt is written. The new 200000 bytes would fit an empty disk of 262144, so
  // it is the filler that makes the save fail.
  disk.FillUp("filler");
  TextBox box(std::string(200000, 'n'));
  PendingFlush flush;
  EXPECT_THROW(SaveTextFile(disk / "a.txt", box, flush), EWriteError);
  EXPECT_TRUE(ReadFile(disk / "a.txt") == old);
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"a.txt", "filler"}));
}

TEST(SaveTextFile, FullDiskRefusesAnInPlaceSaveBeforeWriting) {
  OKIKAE_REQUIRE_ROOT();
  SmallFileSystem disk(256 * 1024);
  const std::string old(10000, 'o');
  WriteFile(disk / "a.txt", old);
  // The second name rules out replacement by rename, which sends the save the in-place way.
  ASSERT_EQ(::link((disk / "a.txt").c_str(), (disk / "b.txt").c_str()), 0);
  disk.FillUp("filler");
  TextBox box(std::string(200000, 'n'));
  PendingFlush flush;
  EXPECT_THROW(SaveTextFile(disk / "a.txt", box, flush), EWriteError);
  EXPECT_TRUE(ReadFile(disk / "a.txt") == old);
  // Growing from 10000 to 200000 bytes needs room that is not there. Had writing begun first, old
  // bytes would already be overwritten, so neither content nor size may change.
  EXPECT_EQ(StatOf(disk / "a.txt").st_size, 10000);
}

}  // namespace
}  // namespace okikae
