#include "files/text_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"
#include "files/text_load.h"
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
using test_support::Snapshot;
using test_support::StateHome;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

using Names = std::vector<std::string>;

LoadedFile Load(const std::string& path) { return LoadTextFile(path).file; }

// Loads the file and saves `text` over it at once.
void Save(const std::string& path, const Text& text, PendingFlush& flush) {
  SaveTextFile(Load(path), text, flush);
}

void Save(const std::string& path, const Text& text) {
  PendingFlush flush;
  Save(path, text, flush);
}

TEST(SaveTextFile, WritesExactlyTheText) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a much longer old content\n");
  PendingFlush flush;
  Save(dir / "a.txt", "new\r\ntext", flush);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new\r\ntext");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
  EXPECT_EQ(flush.FileSystemCount(), 1u);
}

// A reader that had the file open before the save still sees the old bytes:
// the new content went to a new file, so no moment ever showed a mix.
TEST(SaveTextFile, NewContentTakesTheOldOnesPlaceWhole) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old content");
  const UniqueFd reader = test_support::Open(dir / "a.txt", O_RDONLY);
  ASSERT_TRUE(reader.Valid());
  Save(dir / "a.txt", "new");
  char seen[32] = {};
  EXPECT_EQ(::pread(reader.Get(), seen, sizeof seen, 0), 11);
  EXPECT_STREQ(seen, "old content");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
}

// Large texts go out a mebibyte at a time, each piece handed to the disk at
// once: every byte must still land in its place, at and around the piece
// boundaries and with a short tail, the usual way and in place.
struct SizeCase {
  std::size_t bytes;
  bool in_place;
};

class SavedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SavedSize, LargeTextIsWrittenWhole) {
  std::string text(GetParam().bytes, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);  // no two pieces alike
  }
  TempDir dir;
  const StateHome state;
  WriteFile(dir / "a.txt", std::string(3 << 20, 'o'));
  if (GetParam().in_place) {
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  }
  PendingFlush flush;
  Save(dir / "a.txt", text, flush);
  flush.FlushAll();
  EXPECT_TRUE(ReadFile(dir / "a.txt") == text) << "the saved bytes differ";
  EXPECT_EQ(StatOf(dir / "a.txt").st_size, static_cast<off_t>(text.size()));
  EXPECT_EQ(state.Entries(), Names{});
}

constexpr std::size_t kMiB = std::size_t{1} << 20;
INSTANTIATE_TEST_SUITE_P(
    Sizes, SavedSize,
    ::testing::Values(SizeCase{kMiB - 1, false}, SizeCase{kMiB, false}, SizeCase{kMiB + 1, false},
                      SizeCase{2 * kMiB, false}, SizeCase{5 * kMiB / 2 + 3, false},
                      SizeCase{kMiB - 1, true}, SizeCase{kMiB + 1, true},
                      SizeCase{5 * kMiB / 2 + 3, true}),
    [](const auto& info) {
      return std::string(info.param.in_place ? "InPlace" : "NewFile") + "Bytes" +
             std::to_string(info.param.bytes);
    });

TEST(SaveTextFile, EmptyTextLeavesAnEmptyFile) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  Save(dir / "a.txt", "");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

std::string ModeName(mode_t mode) {
  return "Mode0" + std::to_string(mode / 512) + std::to_string(mode / 64 % 8) +
         std::to_string(mode / 8 % 8) + std::to_string(mode % 8);
}

// Modes a usual umask (022) leaves alone, modes it would cut, and set-id bits
// that a change of owner would drop.
class SavedMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(SavedMode, KeepsPermissionBitsOwnerAndGroup) {
  if (!RunningAsRoot() && (GetParam() & 0600) != 0600) GTEST_SKIP() << "needs root to read or write";
  TempDir dir;
  const std::string path = dir / "a.txt";
  WriteFile(path, "old", GetParam());
  if (RunningAsRoot()) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);  // chown dropped set-id bits
  }
  const struct stat before = StatOf(path);
  Save(path, "new");
  const struct stat after = StatOf(path);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

INSTANTIATE_TEST_SUITE_P(Modes, SavedMode,
                         ::testing::Values(0644, 0604, 0600, 0666, 0777, 0200, 0020, 02755, 04755,
                                           01644),
                         [](const auto& info) { return ModeName(info.param); });

// A file whose mode lets nobody write it is read-only, for root too: the
// save fails as for any read-only file, and the file stays as it was.
class WriteProtected : public ::testing::TestWithParam<mode_t> {};

TEST_P(WriteProtected, FailsWithTheCreateFailureAndKeepsTheFile) {
  TempDir dir;
  const StateHome state;
  const std::string path = dir / "ro.txt";
  WriteFile(path, "old", 0644);
  ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);
  const struct stat before = StatOf(path);
  if (!RunningAsRoot() && (GetParam() & 0400) == 0) GTEST_SKIP() << "unreadable but by root";
  try {
    Save(path, "new");
    FAIL() << "no failure";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(messages::FixedMessageOf(e), "ファイル " + path + " を作成できません");
  }
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
  EXPECT_EQ(dir.Names(), Names{"ro.txt"});
  EXPECT_EQ(state.Entries(), Names{});
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteProtected, ::testing::Values(0444, 0400, 0555, 0000),
                         [](const auto& info) { return ModeName(info.param); });

TEST(SaveTextFile, HardLinkedFileKeepsItsIdentityAndLeavesNoCopy) {
  TempDir dir;
  const StateHome state;
  WriteFile(dir / "a.txt", "old old old");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  const ino_t inode = StatOf(dir / "a.txt").st_ino;
  Save(dir / "a.txt", "new");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "new");
  EXPECT_EQ(StatOf(dir / "a.txt").st_ino, inode);
  EXPECT_EQ(StatOf(dir / "a.txt").st_nlink, 2u);
  EXPECT_EQ(dir.Names(), (Names{"a.txt", "b.txt"}));
  // The copy of the old content was made for the user alone, and is gone.
  EXPECT_EQ(StatOf(state.Folder()).st_mode & 07777, 0700u);
  EXPECT_EQ(state.Entries(), Names{});
}

TEST(SaveTextFile, HardLinkedFileGrowsAndShrinksInPlace) {
  TempDir dir;
  const StateHome state;
  WriteFile(dir / "a.txt", "ab");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  Save(dir / "a.txt", std::string(100000, 'x'));
  EXPECT_EQ(ReadFile(dir / "b.txt"), std::string(100000, 'x'));
  Save(dir / "b.txt", "y");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "y");
}

// The copy goes only to a state folder that is the runner's own.
TEST(SaveTextFile, InPlaceSaveWithoutAStateFolderOfItsOwnFailsBeforeWriting) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  const StateHome state;
  ASSERT_EQ(::mkdir(state.Folder().c_str(), 0777), 0);
  ASSERT_EQ(::chown(state.Folder().c_str(), kNobody, kNobody), 0);
  WriteFile(dir / "a.txt", "old");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  EXPECT_THROW(Save(dir / "a.txt", "new"), EFCreateError);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
  EXPECT_EQ(state.Entries(), Names{});
}

TEST(SaveTextFile, SymbolicLinkStaysALinkAndItsTargetIsRewritten) {
  TempDir dir;
  ::mkdir((dir / "real").c_str(), 0755);
  WriteFile(dir / "real/target.txt", "old");
  ASSERT_EQ(::symlink("real/target.txt", (dir / "link.txt").c_str()), 0);
  Save(dir / "link.txt", "new");
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "link.txt").st_mode));
  EXPECT_EQ(ReadFile(dir / "real/target.txt"), "new");
  EXPECT_EQ(dir.Names(), (Names{"link.txt", "real"}));
  EXPECT_EQ(test_support::NamesIn(dir / "real"), Names{"target.txt"});
}

TEST(SaveTextFile, LinkToALinkRewritesTheLastTarget) {
  TempDir dir;
  WriteFile(dir / "target.txt", "old");
  ASSERT_EQ(::symlink("target.txt", (dir / "one").c_str()), 0);
  ASSERT_EQ(::symlink("one", (dir / "two").c_str()), 0);
  Save(dir / "two", "new");
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "one").st_mode));
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "two").st_mode));
  EXPECT_EQ(ReadFile(dir / "target.txt"), "new");
}

// A listed link pointed elsewhere after the load: the save still writes the
// file the link led to when it was loaded, and nothing else.
TEST(SaveTextFile, ListedLinkTurnedElsewhereAfterTheLoadChangesNothingElse) {
  TempDir dir;
  WriteFile(dir / "target.txt", "old");
  WriteFile(dir / "other.txt", "other");
  ASSERT_EQ(::symlink("target.txt", (dir / "link.txt").c_str()), 0);
  LoadedFile loaded = Load(dir / "link.txt");
  ASSERT_EQ(::unlink((dir / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("other.txt", (dir / "link.txt").c_str()), 0);
  PendingFlush flush;
  SaveTextFile(std::move(loaded), "new", flush);
  EXPECT_EQ(ReadFile(dir / "target.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "other.txt"), "other");
}

TEST(SaveTextFile, RefusedWhileAnotherHolderHasTheFileOpen) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  LoadedFile loaded = Load(dir / "a.txt");
  const UniqueFd other = test_support::Open(dir / "a.txt", O_RDONLY);
  ASSERT_EQ(::flock(other.Get(), LOCK_SH), 0);
  PendingFlush flush;
  EXPECT_THROW(SaveTextFile(std::move(loaded), "new", flush), EFCreateError);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

// The user may write the folder, so a new file could take the read-only
// file's place; the save must still refuse.
TEST(SaveTextFile, ReadOnlyFileFailsAndKeepsItsContent) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string path = dir / "ro.txt";
  WriteFile(path, "old", 0644);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  const int code = test_support::RunAsNobodyFailingWith<EFCreateError>(path, [&] { Save(path, "new"); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(dir.Names(), Names{"ro.txt"});
}

// Where a new file could not keep the file's identity, the file is
// rewritten in place: it keeps its inode and owner, and the copy made for
// recovery is gone afterwards.
struct InPlaceCase {
  const char* name;
  mode_t folder_mode;  // nobody writes the folder or not
  uid_t file_owner;
};

class InPlaceAsNobody : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceAsNobody, KeepsInodeAndOwner) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  const StateHome state;
  ASSERT_EQ(::chmod(dir.Path().c_str(), GetParam().folder_mode), 0);
  const std::string path = dir / "a.txt";
  WriteFile(path, "old content", 0666);
  ASSERT_EQ(::chown(path.c_str(), GetParam().file_owner, GetParam().file_owner), 0);
  const ino_t inode = StatOf(path).st_ino;
  const int code = RunAsNobody([&] {
    PendingFlush flush;
    Save(path, "new", flush);
    return flush.FileSystemCount() == 1 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(StatOf(path).st_ino, inode);
  EXPECT_EQ(StatOf(path).st_uid, GetParam().file_owner);
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
  EXPECT_EQ(state.Entries(), Names{});
}

INSTANTIATE_TEST_SUITE_P(Reasons, InPlaceAsNobody,
                         ::testing::Values(InPlaceCase{"FolderTakesNoNewFile", 0755, kNobody},
                                           InPlaceCase{"AnotherUsersFile", 0777, 0}),
                         test_support::RowName());

// A file mounted over another name cannot be replaced by a rename, but it
// can be written: that is known from the load on.
TEST(SaveTextFile, MountedFileIsRewrittenInPlace) {
  OKIKAE_REQUIRE_ROOT();
  SmallFileSystem scratch(64 * 1024);  // a mount namespace of our own
  TempDir dir;
  const StateHome state;
  WriteFile(dir / "real.txt", "old content");
  WriteFile(dir / "mounted.txt", "covered");
  ASSERT_EQ(::mount((dir / "real.txt").c_str(), (dir / "mounted.txt").c_str(), nullptr, MS_BIND,
                    nullptr),
            0);
  Save(dir / "mounted.txt", "new");
  EXPECT_EQ(ReadFile(dir / "mounted.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "real.txt"), "new");
  ::umount2((dir / "mounted.txt").c_str(), MNT_DETACH);
  EXPECT_EQ(dir.Names(), (Names{"mounted.txt", "real.txt"}));
  EXPECT_EQ(state.Entries(), Names{});
}

// On a full file system: a failed save keeps the old content whole and
// leaves no stray file, the usual way and the in-place way alike.
class FullDisk : public ::testing::TestWithParam<bool> {};

TEST_P(FullDisk, KeepsTheOldContent) {
  OKIKAE_REQUIRE_ROOT();
  SmallFileSystem disk(256 * 1024);
  const StateHome state;
  const std::string old(10000, 'o');
  WriteFile(disk / "a.txt", old);
  Names names{"a.txt", "filler"};
  if (GetParam()) {
    ASSERT_EQ(::link((disk / "a.txt").c_str(), (disk / "b.txt").c_str()), 0);
    names = {"a.txt", "b.txt", "filler"};
  }
  disk.FillUp("filler");
  EXPECT_THROW(Save(disk / "a.txt", std::string(200000, 'n')), EWriteError);
  EXPECT_TRUE(ReadFile(disk / "a.txt") == old);
  EXPECT_EQ(StatOf(disk / "a.txt").st_size, 10000);
  EXPECT_EQ(disk.Names(), names);
  EXPECT_EQ(state.Entries(), Names{});
}

INSTANTIATE_TEST_SUITE_P(Ways, FullDisk, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InPlace" : "NewFile"; });

// No inode left for a new file: the create failure, the file untouched,
// never an in-place write in its stead.
TEST(SaveTextFile, NoFreeInodeFailsWithTheCreateFailure) {
  OKIKAE_REQUIRE_ROOT();
  SmallFileSystem disk(1 << 20, 2);  // its root and one file
  WriteFile(disk / "a.txt", "old");
  const ino_t inode = StatOf(disk / "a.txt").st_ino;
  EXPECT_THROW(Save(disk / "a.txt", "new"), EFCreateError);
  EXPECT_EQ(ReadFile(disk / "a.txt"), "old");
  EXPECT_EQ(StatOf(disk / "a.txt").st_ino, inode);
  EXPECT_EQ(disk.Names(), Names{"a.txt"});
}

// Names earlier versions used for their new files, left by a kill or
// planted by another user, some of them links to a file they must not
// reach: none is in the way, none is touched.
TEST(SaveTextFile, PlantedHiddenNamesAreNoObstacle) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  WriteFile(dir / "victim", "victim");
  ASSERT_EQ(::symlink("victim", (dir / ".a.txt.okikae-tmp").c_str()), 0);
  for (int i = 1; i < 16; ++i) WriteFile(dir / (".a.txt.okikae-tmp" + std::to_string(i)), "planted");
  const auto before = Snapshot(dir.Path());
  const ino_t inode = StatOf(dir / "a.txt").st_ino;
  Save(dir / "a.txt", "new");
  auto after = Snapshot(dir.Path());
  EXPECT_EQ(after["a.txt"], "new");
  EXPECT_NE(StatOf(dir / "a.txt").st_ino, inode);  // the usual way, not in place
  after["a.txt"] = "old";
  EXPECT_EQ(after, before);
}

// ---- The file saved is the file loaded --------------------------------------

// Between load and save, another user changes the file in a folder they may
// write. The save writes nothing, anywhere, and names the file.
struct ChangeCase {
  const char* name;
  // Done as kNobody, the owner of a.txt and of the folder; false: the
  // file was left as it was.
  std::function<bool(const TempDir&)> change;
};

bool Untouched(const TempDir&) { return false; }

bool Appended(const TempDir& dir) {
  const UniqueFd fd = test_support::Open(dir / "a.txt", O_WRONLY | O_APPEND);
  return ::write(fd.Get(), "more", 4) == 4;
}

// Same size, an earlier modification time: only the time tells.
bool RewrittenSameSize(const TempDir& dir) {
  const UniqueFd fd = test_support::Open(dir / "a.txt", O_WRONLY);
  const timespec times[2] = {{1000000, 0}, {1000000, 0}};
  return ::pwrite(fd.Get(), "OLD", 3, 0) == 3 && ::futimens(fd.Get(), times) == 0;
}

bool CutShort(const TempDir& dir) { return ::truncate((dir / "a.txt").c_str(), 1) == 0; }

bool ModeChanged(const TempDir& dir) { return ::chmod((dir / "a.txt").c_str(), 0600) == 0; }

bool Removed(const TempDir& dir) { return ::unlink((dir / "a.txt").c_str()) == 0; }

bool ReplacedByAnotherFile(const TempDir& dir) {
  const UniqueFd fd = test_support::Open(dir / "other", O_WRONLY | O_CREAT | O_EXCL, 0644);
  return ::write(fd.Get(), "other", 5) == 5 &&
         ::rename((dir / "other").c_str(), (dir / "a.txt").c_str()) == 0;
}

// The attack: the name now leads to a file only root may write.
bool ReplacedByALinkToRootsFile(const TempDir& dir) {
  return ::unlink((dir / "a.txt").c_str()) == 0 &&
         ::symlink((dir / "private/secret").c_str(), (dir / "a.txt").c_str()) == 0;
}

struct WayCase {
  ChangeCase change;
  bool hard_linked;  // the way in place
  bool streamed;     // the new content made from the old as it is read
};

// A new content made from the old one as it is read, in pieces of three
// bytes: the old bytes in capitals.
class Capitals final : public NewContent {
 public:
  void WriteTo(const OldBytes& old, TextSink& out) override {
    ForEachPiece(old, buffer_, [&](TextView piece) {
      std::string upper(piece);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.Append(upper);
    });
  }

 private:
  PieceBuffer buffer_{3};
};

class ChangedSinceLoad : public ::testing::TestWithParam<WayCase> {};

TEST_P(ChangedSinceLoad, WritesNothingAndNamesTheFile) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  const StateHome state;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
  WriteFile(dir / "private/secret", "root only", 0600);
  WriteFile(dir / "a.txt", "old", 0644);
  ASSERT_EQ(::chown((dir / "a.txt").c_str(), kNobody, kNobody), 0);
  if (GetParam().hard_linked) {
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  }

  LoadedFile loaded = Load(dir / "a.txt");
  // The lock does not stop a program that takes none.
  const bool changed = RunAsNobody([&] { return GetParam().change.change(dir) ? 0 : 1; }) == 0;
  const auto after_change = Snapshot(dir.Path());
  PendingFlush flush;
  Capitals capitals;
  const auto save = [&] {
    if (GetParam().streamed) {
      PutInPlace(PrepareSave(std::move(loaded), capitals), flush);
    } else {
      SaveTextFile(std::move(loaded), "new", flush);
    }
  };
  if (!changed) {
    save();
    EXPECT_EQ(ReadFile(dir / "a.txt"), GetParam().streamed ? "OLD" : "new");
  } else {
    try {
      save();
      ADD_FAILURE() << "no failure";
    } catch (const EFChangedError& e) {
      EXPECT_EQ(messages::FixedMessageOf(e), "ファイル " + (dir / "a.txt") + " は読み込み後に変更されました");
    }
    EXPECT_EQ(Snapshot(dir.Path()), after_change);
    EXPECT_EQ(flush.FileSystemCount(), 0u);
  }
  EXPECT_EQ(ReadFile(dir / "private/secret"), "root only");
  EXPECT_EQ(state.Entries(), Names{});
}

const ChangeCase kChanges[] = {
    {"Untouched", Untouched},
    {"Appended", Appended},
    {"CutShort", CutShort},
    {"RewrittenSameSize", RewrittenSameSize},
    {"ModeChanged", ModeChanged},
    {"Removed", Removed},
    {"ReplacedByAnotherFile", ReplacedByAnotherFile},
    {"ReplacedByALinkToRootsFile", ReplacedByALinkToRootsFile},
};

std::vector<WayCase> AllWays() {
  std::vector<WayCase> rows;
  for (const bool hard_linked : {false, true}) {
    for (const bool streamed : {false, true}) {
      for (const ChangeCase& c : kChanges) rows.push_back(WayCase{c, hard_linked, streamed});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSinceLoad, ::testing::ValuesIn(AllWays()),
                         [](const auto& info) {
                           return std::string(info.param.hard_linked ? "InPlace" : "NewFile") +
                                  (info.param.streamed ? "Streamed" : "") + info.param.change.name;
                         });

// The same file loaded twice, as two runs would: neither saves while the
// other holds it, and the one left saves what it loaded.
TEST(SaveTextFile, SecondOfTwoOverlappingSavesFails) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  LoadedFile first = Load(dir / "a.txt");
  LoadedFile second = Load(dir / "a.txt");
  PendingFlush flush;
  // The second holder's shared lock refuses the first save...
  EXPECT_THROW(SaveTextFile(std::move(first), "one", flush), EFCreateError);
  // ...and a save after the other has gone finds the file unchanged.
  SaveTextFile(std::move(second), "two", flush);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "two");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

}  // namespace
}  // namespace okikae
