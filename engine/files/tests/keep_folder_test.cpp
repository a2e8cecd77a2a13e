// The runner's keep folder at the top of a file's own mount: made there,
// the runner's alone, so that a file of that mount moves into it by a
// rename; refused, and left as it is, wherever the name holds anything else.
#include "files/keep_folder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/ext4_file_system.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::kNobody;
using test_support::LstatOf;
using test_support::PrintTo;

// One mebibyte, the size given to each small file system mounted below.
constexpr std::size_t kRoom = std::size_t{1} << 20;
// The number at the end is the user id of whoever runs: 0 for root here, nobody's in the name
// below. These are spelled out rather than computed, so a change in how the code builds the name
// fails these tests.
const std::string kRootsName = ".okikae-kept-0";
const std::string kNobodysName = ".okikae-kept-65534";

// O_DIRECTORY makes the open fail on anything but a folder. The descriptor alone goes to
// OpenKeepFolderFor, which must find the mount's top from it, without being told a path.
UniqueFd OpenFolder(const std::string& path) {
  return test_support::Open(path, O_RDONLY | O_DIRECTORY);
}

// A file in a folder two levels below the top of `top`, which the keep
// folder takes by a rename.
void ExpectKeptByARename(const std::string& top) {
  // A fatal assertion in this helper ends only the helper. Both callers do nothing after it, so no
  // further check runs on a half-built tree.
  ASSERT_EQ(::mkdir((top + "/a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/a/b").c_str(), 0755), 0);
  test_support::WriteFile(top + "/a/b/f.txt", "old");
  const UniqueFd folder = OpenFolder(top + "/a/b");
  // The descriptor is of a/b, yet the mount point expected below is `top`: the search has to climb
  // past both folders and stop where the mount ends.
  const KeepFolder kept = OpenKeepFolderFor(folder.Get(), MakeIfMissing::Yes);
  ASSERT_EQ(kept.state, KeepFolderState::Usable);
  EXPECT_EQ(kept.mount_point, top);
  const struct stat st = LstatOf(top + "/" + kRootsName);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // renameat fails with EXDEV between two mounts, so its success shows that the keep folder lies
  // on the file's own mount.
  EXPECT_EQ(::renameat(folder.Get(), "f.txt", kept.fd.Get(), "old-1"), 0) << errno;
  EXPECT_EQ(test_support::ReadFile(top + "/" + kRootsName + "/old-1"), "old");
  // Asked again, the same folder.
  const KeepFolder again = OpenKeepFolderFor(folder.Get(), MakeIfMissing::Yes);
  ASSERT_EQ(again.state, KeepFolderState::Usable);
  // The inode number is enough to tell the folders apart, as both are on one file system and
  // `kept` still holds the first one open, so its number cannot have been given to another.
  struct stat first, second;
  ASSERT_EQ(::fstat(kept.fd.Get(), &first), 0);
  ASSERT_EQ(::fstat(again.fd.Get(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
}

TEST(KeepFolder, IsMadeAtTheTopOfATmpfsAndTakesItsFilesByARename) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem fs(kRoom);
  ExpectKeptByARename(fs.Path());
}

TEST(KeepFolder, IsMadeAtTheTopOfAnExt4ImageAndTakesItsFilesByARename) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::Ext4FileSystem fs;
  // Whether an ext4 image can be mounted depends on the machine, so its absence skips the test
  // instead of failing it.
  if (!fs.Mounted()) GTEST_SKIP() << "no ext4: " << fs.WhyNot();
  ExpectKeptByARename(fs.Path());
}

// A rename out of a bind mount fails with EXDEV even on its own file system:
// the top is the bind mount's, where the file is reached through it.
TEST(KeepFolder, ABindMountHasOneAtItsOwnTop) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem fs(kRoom);
  ASSERT_EQ(::mkdir((fs / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((fs / "sub/inner").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((fs / "bound").c_str(), 0755), 0);
  // From here the same folder can be reached by two paths, sub and bound, which belong to two
  // different mounts.
  ASSERT_EQ(::mount((fs / "sub").c_str(), (fs / "bound").c_str(), nullptr, MS_BIND, nullptr), 0);
  test_support::WriteFile(fs / "bound/inner/f.txt", "old");
  const UniqueFd through_bind = OpenFolder(fs / "bound/inner");
  const KeepFolder kept = OpenKeepFolderFor(through_bind.Get(), MakeIfMissing::Yes);
  ASSERT_EQ(kept.state, KeepFolderState::Usable);
  EXPECT_EQ(kept.mount_point, fs / "bound");
  // What was made at the top of bound shows up in sub, since both are one folder. The top of the
  // file system must still be without one at this point.
  EXPECT_TRUE(test_support::Exists(fs / "sub/" + kRootsName));
  EXPECT_FALSE(test_support::Exists(fs / kRootsName));
  EXPECT_EQ(::renameat(through_bind.Get(), "f.txt", kept.fd.Get(), "old-1"), 0) << errno;
  // The same inner folder, now opened without the bind mount, belongs to the outer mount, so its
  // keep folder is at the top of `fs`. This call makes that one, which is why the check that it
  // does not exist comes earlier.
  const UniqueFd direct = OpenFolder(fs / "sub/inner");
  EXPECT_EQ(OpenKeepFolderFor(direct.Get(), MakeIfMissing::Yes).mount_point, fs.Path());
  (void)::umount2((fs / "bound").c_str(), MNT_DETACH);
}

TEST(KeepFolder, OnlyLookedForItIsNotMade) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem fs(kRoom);
  const UniqueFd top = OpenFolder(fs.Path());
  // With MakeIfMissing::No a missing folder is an answer of its own, Absent, and comes with no
  // descriptor.
  const KeepFolder kept = OpenKeepFolderFor(top.Get(), MakeIfMissing::No);
  EXPECT_EQ(kept.state, KeepFolderState::Absent);
  EXPECT_FALSE(kept.fd.Valid());
  EXPECT_FALSE(test_support::Exists(fs / kRootsName));
}

TEST(KeepFolder, IsPrivateWhateverTheUmask) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem fs(kRoom);
  const UniqueFd top = OpenFolder(fs.Path());
  // Under this umask a mkdir with 0700 gives mode 0000 (0700 & ~0777), so the right mode has to be
  // set after the making. The umask belongs to the whole process and is put back before the
  // checks.
  const mode_t before = ::umask(0777);
  const KeepFolder kept = OpenKeepFolderFor(top.Get(), MakeIfMissing::Yes);
  ::umask(before);
  EXPECT_EQ(kept.state, KeepFolderState::Usable);
  EXPECT_EQ(LstatOf(fs / kRootsName).st_mode & 07777, 0700u);
}

// What holds the name before the run asks for it; each is refused, and
// stays as it was.
struct RefusalCase {
  const char* name;
  // Runs as root before the keep folder is asked for. Its assertions end only the function itself,
  // so the test wraps the call in ASSERT_NO_FATAL_FAILURE.
  std::function<void(test_support::SmallFileSystem&)> plant;
  KeepFolderState state;
  // An errno value where making the folder failed, 0 where the refusal comes from what was found
  // under the name.
  int error;
};

const RefusalCase kRefusals[] = {
    {"PlantedByAnotherUser",
     [](auto& fs) {
       // Type and mode are as they should be, so that only the owner can be the reason for the
       // refusal.
       ASSERT_EQ(::mkdir((fs / kRootsName).c_str(), 0700), 0);
       ASSERT_EQ(::chown((fs / kRootsName).c_str(), kNobody, kNobody), 0);
     },
     KeepFolderState::NotOwn, 0},
    {"ALinkToAFolderOfTheRunnersOwn",
     [](auto& fs) {
       // The link's target is root's and has mode 0700. Code that followed the link would accept
       // it, so the name itself has to be examined.
       ASSERT_EQ(::mkdir((fs / "elsewhere").c_str(), 0700), 0);
       ASSERT_EQ(::symlink("elsewhere", (fs / kRootsName).c_str()), 0);
     },
     KeepFolderState::NotFolder, 0},
    {"AFile", [](auto& fs) { fs.Write(kRootsName, "x"); }, KeepFolderState::NotFolder, 0},
    {"OpenToOthers",
     [](auto& fs) {
       ASSERT_EQ(::mkdir((fs / kRootsName).c_str(), 0700), 0);
       // chmod is not subject to the umask, so the mode is exactly 0755 whatever umask the tests
       // run under.
       ASSERT_EQ(::chmod((fs / kRootsName).c_str(), 0755), 0);
     },
     KeepFolderState::Open, 0},
    {"AnotherMountOnIt",
     [](auto& fs) {
       ASSERT_EQ(::mkdir((fs / kRootsName).c_str(), 0700), 0);
       // The mounted tmpfs has the right type, owner and mode. Only the mount differs, and a
       // rename into it would fail with EXDEV.
       ASSERT_EQ(::mount("okikae-test", (fs / kRootsName).c_str(), "tmpfs", 0, "mode=0700"), 0);
     },
     KeepFolderState::OtherMount, 0},
    {"AReadOnlyTop", [](auto& fs) { fs.MakeReadOnly(); },
     KeepFolderState::CannotMake, EROFS},
};

class KeepFolderRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(KeepFolderRefused, AndLeftAsItWas) {
  OKIKAE_REQUIRE_ROOT();
  const RefusalCase& c = GetParam();
  test_support::SmallFileSystem fs(kRoom);
  ASSERT_NO_FATAL_FAILURE(c.plant(fs));
  // Taken after planting and compared after the call, so that anything the refused call made,
  // removed or altered shows up as a difference.
  const auto before = test_support::Snapshot(fs.Path());
  const UniqueFd top = OpenFolder(fs.Path());
  const KeepFolder kept = OpenKeepFolderFor(top.Get(), MakeIfMissing::Yes);
  EXPECT_EQ(kept.state, c.state);
  EXPECT_EQ(kept.error, c.error);
  EXPECT_FALSE(kept.fd.Valid());
  // The mount point is reported with a refusal too, not just with a usable folder.
  EXPECT_EQ(kept.mount_point, fs.Path());
  EXPECT_EQ(test_support::Snapshot(fs.Path()), before);
  // A foreign folder must not be taken over by changing its owner.
  if (c.state == KeepFolderState::NotOwn) {
    EXPECT_EQ(LstatOf(fs / kRootsName).st_uid, kNobody);
  }
  // Takes the planted tmpfs off again before `fs` goes out of scope.
  if (c.state == KeepFolderState::OtherMount) (void)::umount2((fs / kRootsName).c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepFolderRefused, ::testing::ValuesIn(kRefusals),
                         test_support::RowName());

// Another user, on a top where everyone may make names (as on /tmp): a
// folder of their own, named after them.
TEST(KeepFolder, AnotherUserGetsOneOfTheirOwn) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem fs(kRoom);
  ASSERT_EQ(::chmod(fs.Path().c_str(), 01777), 0);
  // The function answers with a status, 0 for success. What it left on the disk is checked
  // afterwards from outside, as root.
  const int status = test_support::RunAsNobody([&] {
    const UniqueFd top = OpenFolder(fs.Path());
    const KeepFolder kept = OpenKeepFolderFor(top.Get(), MakeIfMissing::Yes);
    return kept.state == KeepFolderState::Usable && kept.mount_point == fs.Path() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  const struct stat st = LstatOf(fs / kNobodysName);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(test_support::Exists(fs / kRootsName));
}

// Same shape as RefusalCase, but root plants and nobody asks, so the expected state is the one
// another user sees.
struct NobodyRefusalCase {
  const char* name;
  std::function<void(test_support::SmallFileSystem&)> plant;
  KeepFolderState state;
  int error;
};

const NobodyRefusalCase kNobodyRefusals[] = {
    {"PlantedByRoot",
     [](auto& fs) {
       // Everyone may make names in this top, so the refusal can only come from the planted folder
       // and not from a lack of permission to make one.
       ASSERT_EQ(::chmod(fs.Path().c_str(), 01777), 0);
       // Root gets no exception: the folder must belong to the very user who asks.
       ASSERT_EQ(::mkdir((fs / kNobodysName).c_str(), 0700), 0);
     },
     KeepFolderState::NotOwn, 0},
    {"PlantedByAThirdUser",
     [](auto& fs) {
       ASSERT_EQ(::chmod(fs.Path().c_str(), 01777), 0);
       // With a umask of 022 this gives 0755, which is both foreign and open to others. NotOwn is
       // expected, so the owner has to be judged before the mode.
       ASSERT_EQ(::mkdir((fs / kNobodysName).c_str(), 0777), 0);
       // An id that is neither root's nor nobody's.
       ASSERT_EQ(::chown((fs / kNobodysName).c_str(), kNobody - 1, kNobody - 1), 0);
     },
     KeepFolderState::NotOwn, 0},
    {"ALinkToAFolderOfTheirOwn",
     [](auto& fs) {
       ASSERT_EQ(::chmod(fs.Path().c_str(), 01777), 0);
       ASSERT_EQ(::mkdir((fs / "theirs").c_str(), 0700), 0);
       // The target would pass every check if the link were followed, as in the root case above.
       ASSERT_EQ(::chown((fs / "theirs").c_str(), kNobody, kNobody), 0);
       ASSERT_EQ(::symlink("theirs", (fs / kNobodysName).c_str()), 0);
     },
     KeepFolderState::NotFolder, 0},
    {"ATopNotTheirsToWrite",
     [](auto& fs) { ASSERT_EQ(::chmod(fs.Path().c_str(), 0755), 0); },
     KeepFolderState::CannotMake, EACCES},
};

class KeepFolderRefusedToAnotherUser : public ::testing::TestWithParam<NobodyRefusalCase> {};

TEST_P(KeepFolderRefusedToAnotherUser, AndLeftAsItWas) {
  OKIKAE_REQUIRE_ROOT();
  const NobodyRefusalCase& c = GetParam();
  test_support::SmallFileSystem fs(kRoom);
  ASSERT_NO_FATAL_FAILURE(c.plant(fs));
  const auto before = test_support::Snapshot(fs.Path());
  const int status = test_support::RunAsNobody([&] {
    const UniqueFd top = OpenFolder(fs.Path());
    const KeepFolder kept = OpenKeepFolderFor(top.Get(), MakeIfMissing::Yes);
    // The status carries the unexpected state out: 10 plus its number in the enum. A status of 1
    // means that the state was right but the error was not, or that a descriptor came with the
    // refusal.
    if (kept.state != c.state) return 10 + static_cast<int>(kept.state);
    return kept.error == c.error && !kept.fd.Valid() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test_support::Snapshot(fs.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepFolderRefusedToAnotherUser, ::testing::ValuesIn(kNobodyRefusals),
                         test_support::RowName());

}  // namespace
}  // namespace okikae
