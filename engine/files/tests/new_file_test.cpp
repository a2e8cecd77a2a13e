/*
 * Makes new files in a folder given by its descriptor, fills them and puts them under a target
 * name, then checks what the folder holds. A NewFile is written through Fd(), may get a hidden
 * name by Seal(), and takes its place by Replace(), or by Exchange() followed by RemoveDisplaced()
 * or SwapBack(). One that is destroyed without taking its place must leave nothing behind, so
 * several tests close an inner scope before they look. Tests that need a user without root's
 * rights run the steps through RunAsNobody and get back a number.
 */
#include "files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::LstatOf;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

UniqueFd OpenFolder(const std::string& path) {
  return test_support::Open(path, O_RDONLY | O_DIRECTORY);
}

// One write without a loop, so a short write counts as a failure. A failed assertion ends only
// Fill, and the calling test goes on to its own checks.
void Fill(const NewFile& file, const std::string& bytes) {
  ASSERT_EQ(::write(file.Fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

using Names = std::vector<std::string>;

TEST(NewFile, ShowsNoNameUntilItReplacesTheTarget) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  const UniqueFd folder = OpenFolder(dir.Path());
  NewFile file(folder.Get(), "a.txt", 0600);
  ASSERT_TRUE(file.Valid()) << std::strerror(file.Error());
  Fill(file, "new");
  // A new file that already has a name would be listed beside a.txt, so the check applies only to
  // the nameless kind.
  if (file.Unnamed()) {
    EXPECT_EQ(dir.Names(), Names{"a.txt"});
  }
  ASSERT_TRUE(file.Replace("a.txt"));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

TEST(NewFile, ReplacesALinkRatherThanWritingThroughIt) {
  TempDir dir;
  WriteFile(dir / "elsewhere", "keep me");
  ASSERT_EQ(::symlink("elsewhere", (dir / "a.txt").c_str()), 0);
  const UniqueFd folder = OpenFolder(dir.Path());
  NewFile file(folder.Get(), "a.txt", 0600);
  Fill(file, "new");
  ASSERT_TRUE(file.Replace("a.txt"));
  // LstatOf looks at the name itself, so a regular file here means that the link is gone, not that
  // it leads to one.
  EXPECT_TRUE(S_ISREG(LstatOf(dir / "a.txt").st_mode));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "keep me");
}

// What happens to a new file that never takes its place: nothing is left.
struct AbandonCase {
  const char* name;
  bool seal;  // given its hidden name first
};

class Abandoned : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(Abandoned, LeavesNothingInTheFolder) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  {
    // The folder and the file live in this inner scope, so the destructor has run before the
    // folder is checked below.
    const UniqueFd folder = OpenFolder(dir.Path());
    NewFile file(folder.Get(), "a.txt", 0600);
    Fill(file, "new");
    if (GetParam().seal) {
      ASSERT_TRUE(file.Seal());
      // The old a.txt and the hidden name. The target stays untouched until Replace or Exchange.
      EXPECT_EQ(dir.Names().size(), 2u);
      EXPECT_EQ(ReadFile(dir / file.HiddenName()), "new");
    }
  }
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
  EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
}

INSTANTIATE_TEST_SUITE_P(Ways, Abandoned,
                         ::testing::Values(AbandonCase{"Open", false}, AbandonCase{"Sealed", true}),
                         test_support::RowName());

TEST(NewFile, ExchangeHoldsTheFormerOccupantUnderTheHiddenName) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  // The inode number identifies the old file, so finding it under the hidden name shows that the
  // file itself was moved there and not a copy of it.
  const ino_t old_inode = LstatOf(dir / "a.txt").st_ino;
  const UniqueFd folder = OpenFolder(dir.Path());
  NewFile file(folder.Get(), "a.txt", 0600);
  Fill(file, "new");
  ASSERT_TRUE(file.Exchange("a.txt"));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
  EXPECT_EQ(LstatOf(dir / file.HiddenName()).st_ino, old_inode);
  // After the exchange the hidden name stands for the old file, so this is the step that finally
  // deletes the old content.
  ASSERT_TRUE(file.RemoveDisplaced());
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

TEST(NewFile, SwapBackRestoresTheFormerOccupantAndDropsTheNewFile) {
  TempDir dir;
  // The link leads nowhere, so the exchange has to work on the link itself and cannot depend on
  // its target.
  ASSERT_EQ(::symlink("somewhere", (dir / "a.txt").c_str()), 0);
  {
    const UniqueFd folder = OpenFolder(dir.Path());
    NewFile file(folder.Get(), "a.txt", 0600);
    Fill(file, "new");
    ASSERT_TRUE(file.Exchange("a.txt"));
    EXPECT_TRUE(S_ISLNK(LstatOf(dir / file.HiddenName()).st_mode));
    // Now the hidden name holds the new file again, and the end of the scope has to remove it.
    ASSERT_TRUE(file.SwapBack("a.txt"));
  }
  EXPECT_TRUE(S_ISLNK(LstatOf(dir / "a.txt").st_mode));
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

TEST(NewFile, ExchangeWithAVanishedNameFailsAndLeavesNothing) {
  TempDir dir;
  {
    const UniqueFd folder = OpenFolder(dir.Path());
    NewFile file(folder.Get(), "gone.txt", 0600);
    Fill(file, "new");
    EXPECT_FALSE(file.Exchange("gone.txt"));
    // The reason must still be in errno when Exchange returns, whatever it cleaned up before that.
    EXPECT_EQ(errno, ENOENT);
  }
  EXPECT_EQ(dir.Names(), Names{});
}

// The names made by a program killed earlier, or planted by another user,
// are no obstacle: every name is drawn afresh.
// A new file handed on (into a prepared save, say) is the same file with
// the same settings, and the one it was moved from removes nothing.
TEST(NewFile, AMovedNewFileKeepsEveryMember) {
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "open");
    TempDir dir;
    WriteFile(dir / "a.txt", "old");
    const UniqueFd folder = OpenFolder(dir.Path());
    NewFile first(folder.Get(), "a.txt", 0600);
    ASSERT_TRUE(first.Valid()) << std::strerror(first.Error());
    first.LinkByDescriptorFirst(true);
    Fill(first, "new");
    if (sealed) ASSERT_TRUE(first.Seal());
    // Read before the move, because `first` is empty afterwards.
    const int fd = first.Fd();
    const bool unnamed = first.Unnamed();
    const std::string hidden = first.HiddenName();
    std::optional<NewFile> moved;
    moved.emplace(std::move(first));
    EXPECT_TRUE(moved->LinksByDescriptorFirst());
    EXPECT_EQ(moved->Fd(), fd);
    // Valid() turns false once the file is sealed, although Replace below still succeeds. It does
    // not tell whether the file can still take its place.
    EXPECT_EQ(moved->Valid(), !sealed);
    EXPECT_EQ(moved->Unnamed(), unnamed);
    EXPECT_EQ(moved->Error(), 0);
    EXPECT_EQ(moved->HiddenName(), hidden);
    EXPECT_TRUE(first.HiddenName().empty());
    EXPECT_FALSE(first.Valid());
    {
      // Its destructor runs at the closing brace and must not remove the hidden name, which now
      // belongs to `moved`.
      const NewFile gone(std::move(first));  // moved from twice: holds nothing
    }
    if (sealed) {
      // The parentheses keep the macro from splitting its arguments at the comma inside the
      // braces. The hidden name comes first because '.' sorts before 'a'.
      EXPECT_EQ(dir.Names(), (Names{hidden, "a.txt"}));
    }
    ASSERT_TRUE(moved->Replace("a.txt"));
    EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
    // Destroying a file that has taken its place must not remove the target.
    moved.reset();
    EXPECT_EQ(dir.Names(), Names{"a.txt"});
  }
}

TEST(NewFile, HiddenNamesAreDrawnAfreshAndShowWhatTheyStandFor) {
  TempDir dir;
  const UniqueFd folder = OpenFolder(dir.Path());
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    // Each file is gone at the end of its round, so its name is free again. Twenty different names
    // therefore show that each is drawn anew, not merely that taken ones are avoided.
    NewFile file(folder.Get(), "a.txt", 0600);
    ASSERT_TRUE(file.Seal());
    EXPECT_EQ(file.HiddenName().rfind(".a.txt.okikae-", 0), 0u) << file.HiddenName();
    seen.insert(file.HiddenName());
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(NewFile, LongNameGivesAShortHiddenName) {
  TempDir dir;
  // Linux allows 255 bytes in a name. A dot, these 250 and ".okikae-" already make 259 before the
  // drawn part, so the hidden name has to leave the target's name out.
  const std::string name(250, 'n');
  WriteFile(dir / name, "old");
  const UniqueFd folder = OpenFolder(dir.Path());
  NewFile file(folder.Get(), name, 0600);
  Fill(file, "new");
  ASSERT_TRUE(file.Seal());
  EXPECT_EQ(file.HiddenName().rfind(".okikae-", 0), 0u);
  ASSERT_TRUE(file.Replace(name));
  EXPECT_EQ(ReadFile(dir / name), "new");
}

TEST(NewFile, NoFreeInodeIsReportedAsNoRoom) {
  OKIKAE_REQUIRE_ROOT();
  test_support::SmallFileSystem disk(1 << 20, 2);  // its root and one file
  // Uses up the last inode. Even a nameless file needs one, so making it fails although there is
  // room for bytes.
  WriteFile(disk / "a.txt", "old");
  const UniqueFd folder = OpenFolder(disk.Path());
  NewFile file(folder.Get(), "a.txt", 0600);
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(file.Error(), ENOSPC);
  EXPECT_EQ(disk.Names(), Names{"a.txt"});
}

TEST(NewFile, ClosedFolderIsReportedAsRefused) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  // Others may open and list the folder but not make files in it, so OpenFolder works and only the
  // making is refused.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const int code = test_support::RunAsNobody([&] {
    const UniqueFd folder = OpenFolder(dir.Path());
    NewFile file(folder.Get(), "a.txt", 0600);
    return !file.Valid() && file.Error() == EACCES ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

// An ordinary user links the nameless file through /proc.
TEST(NewFile, OrdinaryUserCanPlaceIt) {
  OKIKAE_REQUIRE_ROOT();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  // Root could link by the bare descriptor with AT_EMPTY_PATH, so a run as root could pass without
  // the way through /proc. Status 1 means that making or writing the file failed, 2 that placing
  // it did.
  const int code = test_support::RunAsNobody([&] {
    const UniqueFd folder = OpenFolder(dir.Path());
    NewFile file(folder.Get(), "a.txt", 0644);
    if (!file.Valid() || ::write(file.Fd(), "new", 3) != 3) return 1;
    return file.Replace("a.txt") ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
  EXPECT_EQ(dir.Names(), Names{"a.txt"});
}

}  // namespace
}  // namespace okikae
