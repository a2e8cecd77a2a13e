/*
 * Checks CarryMetadata on real files: each row prepares an original, copies its text to a new file
 * as root or as kNobody, carries the metadata over and looks at what the result holds, such as its
 * mode, owner, attributes or access list. The test needs root, to set owners and to switch users.
 * Every row runs twice, with the new file's state unknown and with it passed in, each time in a
 * fresh folder. Copying as another user happens in a child, so CopyWithMetadata packs both outcome
 * bits and its failures into one exit code.
 */
#include "files/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"
#include "files/unique_fd.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::kNobody;
using test_support::RunAsUser;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

// A user with no name and no file of its own, besides kNobody.
constexpr uid_t kStranger = 65533;
// A group neither test user is in.
constexpr gid_t kOtherGroup = 100;

// Runs a command of the acl or attr tools; the test fails when it does.
void Run(const std::string& command) {
  // A tool that is not installed makes the shell exit with 127, so the test fails here and is not
  // skipped.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

// No value is returned for a missing attribute, and also for one over 4096 bytes, which fails with
// ERANGE. A link at the path is not followed.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

std::optional<std::string> AccessAcl(const std::string& path) {
  return Attribute(path, "system.posix_acl_access");
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// Whether `uid` may open `path` for reading.
bool CanRead(uid_t uid, const std::string& path) { return test_support::CanOpenAs(uid, path, O_RDONLY); }

// The new file the carrying goes to, made as a save or a backup makes it:
// by the runner, 0600 unless a case says otherwise, in the folder "out".
constexpr mode_t kCreatedMode = 0600;

struct Carried {
  bool complete;
  bool private_enough;
};

// How the carrying knows the new file: not at all (everything is set), or
// by its fstat once written (what it holds already is left), as a save
// knows it.
enum class Look { None, Fstat };

// Copies dir/original to dir/out/copy in the calling process and carries
// the metadata; the exit code packs the outcome (10 + bits) for a child.
int CopyWithMetadata(const TempDir& dir, MetadataUse use, mode_t created_mode, Look how) {
  // Results from 1 to 5 say which step failed; 10 and up mean that the carrying was done. The
  // calling user opens both files, so the new one belongs to whoever runs this.
  const UniqueFd from = test_support::Open(dir / "original", O_RDONLY);
  if (!from.Valid()) return 1;
  const UniqueFd to = test_support::Open(dir / "out/copy", O_WRONLY | O_CREAT | O_EXCL, created_mode);
  struct stat st;
  if (!to.Valid() || ::fstat(from.Get(), &st) != 0) return 2;
  if (::write(to.Get(), "text", 4) != 4) return 3;
  NewFileLook look;
  look.ids_as_they_are = true;
  // Taken after the write, so that the look matches the file as the carrying finds it.
  if (how == Look::Fstat && ::fstat(to.Get(), &look.st) != 0) return 5;
  const MetadataOutcome outcome =
      CarryMetadata(from.Get(), st, to.Get(), use, how == Look::Fstat ? &look : nullptr);
  if (outcome.complete && outcome.first_error != 0) return 4;
  // Complete and private gives 10 + 1 + 2 = 13; narrowed but private gives 12.
  return 10 + (outcome.complete ? 1 : 0) + (outcome.private_enough ? 2 : 0);
}

enum class Runner { Root, Nobody };

// One row of the table. prepare and check run in the test process as root, also when runner is
// Nobody; only the copying changes user.
struct MetadataCase {
  const char* name;
  Runner runner;
  MetadataUse use;
  void (*prepare)(const TempDir&);  // makes "original", and "out" when special
  bool complete;
  void (*check)(const TempDir&);
  mode_t created_mode = kCreatedMode;
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

class CarryMetadataTable : public ::testing::TestWithParam<MetadataCase> {};

// Each case with the new file unknown and with it looked at: the same result.
TEST_P(CarryMetadataTable, CarriesOrNarrows) {
  OKIKAE_REQUIRE_ROOT();
  const MetadataCase& c = GetParam();
  for (const Look how : {Look::None, Look::Fstat}) {
    SCOPED_TRACE(how == Look::None ? "new file unknown" : "new file looked at");
    TempDir dir;
    // kNobody has to be able to pass through the folder to reach the files.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(c.prepare(dir));
    // A row that needs a special folder has made it in prepare. For the others chmod follows mkdir
    // because the umask cuts mkdir's mode: with 022, 0777 becomes 0755 and kNobody could not
    // create the copy.
    if (!test_support::Exists(dir / "out")) {
      ASSERT_EQ(::mkdir((dir / "out").c_str(), 0777), 0);
      ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
    }
    const auto copy = [&] { return CopyWithMetadata(dir, c.use, c.created_mode, how); };
    const int code = c.runner == Runner::Root ? copy() : RunAsUser(kNobody, copy);
    ASSERT_GE(code, 10) << "the copy itself failed";
    EXPECT_EQ((code - 10) & 1, c.complete ? 1 : 0) << "complete";
    // Asked of each row, also those that expect an incomplete result: what cannot be carried must
    // narrow access, not widen it.
    EXPECT_EQ((code - 10) & 2, 2) << "private enough";
    c.check(dir);
  }
}

void Original(const TempDir& d, mode_t mode, uid_t owner = 0, gid_t group = 0) {
  WriteFile(d / "original", "text", mode);
  ASSERT_EQ(::chown((d / "original").c_str(), owner, group), 0);
  ASSERT_EQ(::chmod((d / "original").c_str(), mode), 0);  // chown drops set-id bits
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarryMetadataTable,
    ::testing::Values(
        MetadataCase{"UserAttribute", Runner::Root, MetadataUse::Replacement,
                     [](const TempDir& d) {
                       Original(d, 0644);
                       Run("setfattr -n user.origin -v here " + d / "original");
                     },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(Attribute(d / "out/copy", "user.origin"), "here");
                     }},
        MetadataCase{"TrustedAndSecurityAttributesAsRoot", Runner::Root, MetadataUse::Backup,
                     [](const TempDir& d) {
                       Original(d, 0644);
                       Run("setfattr -n trusted.tag -v t " + d / "original");
                       Run("setfattr -n security.tag -v s " + d / "original");
                     },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(Attribute(d / "out/copy", "trusted.tag"), "t");
                       EXPECT_EQ(Attribute(d / "out/copy", "security.tag"), "s");
                     }},
        MetadataCase{"AccessAclGrantingWrite", Runner::Root, MetadataUse::Replacement,
                     [](const TempDir& d) {
                       Original(d, 0640);
                       // setfacl also works out the mask, here rw, and the mode's group bits show
                       // it: 0640 reads as 0660 afterwards.
                       Run("setfacl -m u:65534:rw,g:100:r " + d / "original");
                     },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(AccessAcl(d / "out/copy"), AccessAcl(d / "original"));
                       EXPECT_EQ(ModeOf(d / "out/copy"), ModeOf(d / "original"));
                       EXPECT_TRUE(CanRead(kNobody, d / "out/copy"));
                     }},
        MetadataCase{"FolderDefaultAclDoesNotNarrowTheMode", Runner::Root,
                     MetadataUse::Replacement,
                     [](const TempDir& d) {
                       Original(d, 0644);
                       ::mkdir((d / "out").c_str(), 0777);
                       // A file made in this folder starts from these default entries, which give
                       // group and others nothing; the original's 0644 must still come out, with
                       // no list left.
                       Run("setfacl -d -m u::rwx,g::---,o::--- " + d / "out");
                     },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(ModeOf(d / "out/copy"), 0644u);
                       EXPECT_EQ(AccessAcl(d / "out/copy"), std::nullopt);
                     }},
        MetadataCase{"FolderDefaultAclGrantsNobodyNothing", Runner::Root, MetadataUse::Backup,
                     [](const TempDir& d) {
                       Original(d, 0640);
                       ::mkdir((d / "out").c_str(), 0777);
                       // The new file inherits the entry for 65534, held back at first by an empty
                       // mask because it is made with 0600. Setting 0640 alone would turn the mask
                       // into r and let that user read, so the inherited list has to go too.
                       Run("setfacl -d -m u:65534:rw,o::r " + d / "out");
                     },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(ModeOf(d / "out/copy"), 0640u);
                       EXPECT_EQ(AccessAcl(d / "out/copy"), std::nullopt);
                       EXPECT_FALSE(CanRead(kNobody, d / "out/copy"));
                     }},
        MetadataCase{"OwnerAndGroupAsRoot", Runner::Root, MetadataUse::Backup,
                     [](const TempDir& d) { Original(d, 0640, kNobody, kOtherGroup); },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(StatOf(d / "out/copy").st_uid, kNobody);
                       EXPECT_EQ(StatOf(d / "out/copy").st_gid, kOtherGroup);
                       EXPECT_EQ(ModeOf(d / "out/copy"), 0640u);
                     }},
        MetadataCase{"SaveKeepsSetIdBits", Runner::Root, MetadataUse::Replacement,
                     [](const TempDir& d) { Original(d, 06750, kNobody, kOtherGroup); },
                     true,
                     [](const TempDir& d) { EXPECT_EQ(ModeOf(d / "out/copy"), 06750u); }},
        MetadataCase{"BackupDropsSetIdBits", Runner::Root, MetadataUse::Backup,
                     [](const TempDir& d) { Original(d, 06750, kNobody, kOtherGroup); },
                     true,
                     [](const TempDir& d) { EXPECT_EQ(ModeOf(d / "out/copy"), 0750u); }},
        MetadataCase{"AnotherUsersFileNarrowedToWhatAllCouldRead", Runner::Nobody,
                     MetadataUse::Backup, [](const TempDir& d) { Original(d, 0664); }, false,
                     [](const TempDir& d) {
                       EXPECT_EQ(StatOf(d / "out/copy").st_uid, kNobody);
                       // kNobody cannot give the file to root, and its own group is not the
                       // original's. Group access 6 is therefore cut to the 4 that others had:
                       // 0664 becomes 0644.
                       EXPECT_EQ(ModeOf(d / "out/copy"), 0644u);
                     }},
        MetadataCase{"NamedUserRefusedByAclCannotReadTheCopy", Runner::Nobody,
                     MetadataUse::Backup,
                     [](const TempDir& d) {
                       Original(d, 0644);
                       // 65533 is kStranger: refused by name here though the mode lets others
                       // read.
                       Run("setfacl -m u:65533:--- " + d / "original");
                     },
                     false,
                     [](const TempDir& d) {
                       EXPECT_EQ(AccessAcl(d / "out/copy"), std::nullopt);
                       // Without the list the stranger counts among others, so their read bit has
                       // to be gone.
                       EXPECT_FALSE(CanRead(kStranger, d / "out/copy"));
                       EXPECT_TRUE(CanRead(kNobody, d / "out/copy"));
                     }},
        MetadataCase{"SetGroupIdFolderGroupGetsNothing", Runner::Nobody, MetadataUse::Backup,
                     [](const TempDir& d) {
                       // nobody reads it through its group; group 100 may not.
                       Original(d, 0640, 0, kNobody);
                       ::mkdir((d / "out").c_str(), 0777);
                       ASSERT_EQ(::chown((d / "out").c_str(), 0, kOtherGroup), 0);
                       // The set-group-ID bit makes new files in here take group 100 and not the
                       // group of the process.
                       ASSERT_EQ(::chmod((d / "out").c_str(), 02777), 0);
                     },
                     false,
                     [](const TempDir& d) {
                       EXPECT_EQ(StatOf(d / "out/copy").st_gid, kOtherGroup);
                       // To the original, group 100 is among the others, who get nothing; carrying
                       // 0640 over unchanged would open the copy to that group.
                       EXPECT_EQ(ModeOf(d / "out/copy") & 077, 0u);
                     }},
        MetadataCase{"SetGroupIdFolderOwnFileKeepsItsGroup", Runner::Nobody, MetadataUse::Backup,
                     [](const TempDir& d) {
                       Original(d, 0640, kNobody, kNobody);
                       ::mkdir((d / "out").c_str(), 0777);
                       ASSERT_EQ(::chown((d / "out").c_str(), 0, kOtherGroup), 0);
                       ASSERT_EQ(::chmod((d / "out").c_str(), 02777), 0);
                     },
                     true,
                     [](const TempDir& d) {
                       // The copy starts in group 100; as its owner and a member of the original's
                       // group, kNobody may move it back, so nothing is lost.
                       EXPECT_EQ(StatOf(d / "out/copy").st_gid, kNobody);
                       EXPECT_EQ(ModeOf(d / "out/copy"), 0640u);
                     }},
        MetadataCase{"ReadOnlyFileOfTheRunnerKeepsUserAttribute", Runner::Nobody,
                     MetadataUse::Replacement,
                     [](const TempDir& d) {
                       // Setting a user attribute needs write permission in the mode, even through
                       // a descriptor open for writing. The copy is made with 0400, so its owner
                       // lacks that at first, and the mode must still end as 0444.
                       Original(d, 0444, kNobody, kNobody);
                       Run("setfattr -n user.origin -v here " + d / "original");
                     },
                     true,
                     [](const TempDir& d) {
                       EXPECT_EQ(Attribute(d / "out/copy", "user.origin"), "here");
                       EXPECT_EQ(ModeOf(d / "out/copy"), 0444u);
                     },
                     0400}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
