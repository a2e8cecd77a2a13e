// Backups as a run with the switch ticked makes them: every case a real
// folder, the other user where it matters, and what each file holds after.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/batch_run.h"
#include "run_with_backups.h"
#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"
#include "files/unique_fd.h"

namespace okikae {
namespace {

using test_support::PrintTo;

using test_support::kNobody;
using test_support::LstatOf;
using test_support::ReadFile;
using test_support::RunAsNobody;
using test_support::StatOf;
using test_support::TempDir;
using test_support::WriteFile;

// Given to the set-group-ID folders below, so that a backup which took its folder's group can be
// told from one which kept its file's group.
constexpr gid_t kOtherGroup = 100;

// How a run ended, as a child's exit code can carry it.
enum Ending { kFinished = 0, kBackupFailure = 10, kOtherFailure = 11 };

// Replaces "A" by "B" in every listed file; the failure message, if any.
Ending RunOver(const std::vector<std::string>& paths, std::string& message) {
  // Handlers are tried in order, so the two backup failures stand before the general Exception.
  // Both of them drop out of the try block to the shared return at the end; the general one
  // returns by itself.
  try {
    test_support::RunWithBackups(paths);
    return kFinished;
  } catch (const EBackupError& e) {
    message = messages::FixedMessageOf(e);
  } catch (const EBackupOverlapError& e) {
    message = messages::FixedMessageOf(e);
  } catch (const Exception& e) {
    message = messages::FixedMessageOf(e);
    return kOtherFailure;
  }
  return kBackupFailure;
}

// Who performs the run. The files are prepared and checked as root in either case.
enum class Runner { Root, Nobody };

// Where a case's files live: a plain folder, or a tmpfs with room for so
// many files.
struct Folder {
  // Zero, which a row gets by leaving the number out, picks the plain folder. One of `dir` and
  // `disk` is set and the other stays null; `path` is filled from the one that was made.
  explicit Folder(std::size_t inodes) {
    if (inodes == 0) {
      dir = std::make_unique<TempDir>();
      path = dir->Path();
    } else {
      disk = std::make_unique<test_support::SmallFileSystem>(1 << 20, inodes);
      path = disk->Path();
    }
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }

  std::unique_ptr<TempDir> dir;
  std::unique_ptr<test_support::SmallFileSystem> disk;
  std::string path;
};

// Something the case keeps open while the run goes on (a lock, a planted file).
using Held = std::vector<UniqueFd>;

// One row of the table. Its steps are plain function pointers, so the lambdas given for them can
// capture nothing: whatever `prepare` wants to hand to `check` goes through the folder or through
// Held.
struct BackupCase {
  const char* name;
  Runner runner;
  // Makes the files and returns the listed names.
  std::vector<std::string> (*prepare)(const Folder&, Held&);
  // Names the failure must mention, in order; none: the run must finish.
  std::vector<std::string> failure_names;
  // Called in the test's own process after the run, also when the other user ran it. The
  // descriptors stand in the order in which `prepare` pushed them.
  void (*check)(const Folder&, const Held&);
  std::size_t inodes = 0;
};

// GoogleTest finds this by the argument's namespace and shows the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.name; }

class BackupRun : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupRun, EndsAsExpectedAndLosesNothing) {
  // Changing owners, a file system of the case's own and running as another user all need root.
  OKIKAE_REQUIRE_ROOT();
  const BackupCase& c = GetParam();
  const Folder folder(c.inodes);
  // Lets the other user add files here. It comes before `prepare`, which may set a stricter mode
  // of its own, such as the sticky bit.
  ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
  // A file rewritten in place keeps its old content in the runner's state
  // folder meanwhile: the other user's must be writable.
  const test_support::StateHome state;
  // Lives until the check is over: closing a descriptor earlier would let go of its lock, or of
  // the old file it still shows.
  Held held;
  std::vector<std::string> paths;
  for (const std::string& name : c.prepare(folder, held)) paths.push_back(folder / name);

  std::string message;
  Ending ending;
  if (c.runner == Runner::Root) {
    ending = RunOver(paths, message);
  } else {
    // The child reports the message's fit through its code.
    const int code = RunAsNobody([&] {
      std::string seen;
      const Ending e = RunOver(paths, seen);
      // Each search starts behind the previous hit, because one name may begin another. If a
      // message held only the path of a.txt.bak, the search for a.txt would hit inside it, and the
      // following search for a.txt.bak would find nothing more.
      std::size_t at = 0;
      for (const std::string& name : c.failure_names) {
        at = seen.find(folder / name, at);
        // Adding 20 keeps a misfit apart from the endings themselves: 0, 10 and 11 become 20, 30
        // and 31, so a backup failure that names the wrong file arrives as 30.
        if (at == std::string::npos) return 20 + static_cast<int>(e);
        at += (folder / name).size();
      }
      return static_cast<int>(e);
    });
    ASSERT_LT(code, 20) << "the failure does not name what it must";
    ending = static_cast<Ending>(code);
    // The real message stayed in the child process; this text only fills its place in the output
    // of the expectations below.
    message = "(told by the other user)";
  }
  if (c.failure_names.empty()) {
    EXPECT_EQ(ending, kFinished) << message;
  } else {
    EXPECT_EQ(ending, kBackupFailure) << message;
    std::size_t at = 0;
    for (const std::string& name : c.failure_names) {
      if (c.runner == Runner::Nobody) break;
      at = message.find(folder / name, at);
      ASSERT_NE(at, std::string::npos) << message << " does not name " << name << " here";
      at += (folder / name).size();
    }
  }
  c.check(folder, held);
}

// The folder's visible names, hidden new files included.
std::vector<std::string> Names(const Folder& f) { return test_support::NamesIn(f.path); }
using NameList = std::vector<std::string>;

// Reads through the descriptor, so it shows the file that was opened even if its name has since
// gone to another one. It takes at most 256 bytes from the start, and a failed read gives an empty
// string.
std::string ReadFd(int fd) {
  std::string bytes(256, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// New files in such a folder take the folder's group instead of their maker's. The mode also lets
// the other user add files.
void SetGroupIdFolder(const Folder& f) {
  ASSERT_EQ(::chown(f.path.c_str(), 0, kOtherGroup), 0);
  ASSERT_EQ(::chmod(f.path.c_str(), 02777), 0);
}

// A failed ASSERT in a helper like this one returns from the helper only; the case goes on with
// the failure recorded.
void Own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRun,
    ::testing::Values(
        BackupCase{"HardLinkedBackupKeepsTheFile", Runner::Root,
                   [](const Folder& f, Held&) {
                     // The file and its backup are one inode here, so writing the backup through
                     // its existing name would write over the very text it is to save.
                     WriteFile(f / "a.txt", "A old");
                     ::link((f / "a.txt").c_str(), (f / "a.txt.bak").c_str());
                     return NameList{"a.txt"};
                   },
                   {},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "B old");
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "A old");
                     // Different inodes show that the backup became a file of its own; while they
                     // were still one, both names would read "B old".
                     EXPECT_NE(StatOf(f / "a.txt").st_ino, StatOf(f / "a.txt.bak").st_ino);
                   }},
        BackupCase{"HardLinkedBackupWithNoFreeInodeKeepsTheFile", Runner::Root,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "a.txt", "A old");
                     ::link((f / "a.txt").c_str(), (f / "a.txt.bak").c_str());
                     return NameList{"a.txt"};
                   },
                   {"a.txt.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A old");
                     // The second link must still be there: had it been removed to make way, no
                     // backup could have taken its place.
                     EXPECT_EQ(StatOf(f / "a.txt").st_ino, StatOf(f / "a.txt.bak").st_ino);
                   },
                   3},  // the root, the file and its second link (tmpfs counts links)
        BackupCase{"AnotherUsersBackupInAStickyFolderIsNotReplaced", Runner::Nobody,
                   [](const Folder& f, Held&) {
                     ::chmod(f.path.c_str(), 01777);
                     // In a sticky folder a file may be renamed or removed only by its owner, the
                     // folder's owner or root. The backup belongs to root and its mode denies
                     // others writing, so the run can neither replace nor overwrite it, while
                     // a.txt itself is open to the runner.
                     WriteFile(f / "a.txt", "A mine");
                     Own(f / "a.txt", kNobody, kNobody, 0644);
                     WriteFile(f / "a.txt.bak", "root's", 0644);
                     return NameList{"a.txt"};
                   },
                   {"a.txt.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A mine");
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "root's");
                     // No half-made new backup may stay behind either.
                     EXPECT_EQ(Names(f), (NameList{"a.txt", "a.txt.bak"}));
                   }},
        BackupCase{"PlantedBackupInAStickyFolderNeverSeesRootsText", Runner::Root,
                   [](const Folder& f, Held& held) {
                     ::chmod(f.path.c_str(), 01777);
                     WriteFile(f / "a.txt", "A secret", 0600);
                     WriteFile(f / "a.txt.bak", "planted", 0666);
                     Own(f / "a.txt.bak", kNobody, kNobody, 0666);
                     // Opened before the run, since a descriptor keeps showing its own inode. Had
                     // the backup been written into the planted file, "A secret" could be read
                     // here, whatever mode the file was given afterwards.
                     held.push_back(test_support::Open(f / "a.txt.bak", O_RDONLY));  // the planter's
                     return NameList{"a.txt"};
                   },
                   {},
                   [](const Folder& f, const Held& held) {
                     EXPECT_EQ(ReadFd(held[0].Get()), "planted");
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "A secret");
                     // Owner and mode must come from a.txt, not from the planted file with its
                     // 0666.
                     EXPECT_EQ(StatOf(f / "a.txt.bak").st_uid, 0u);
                     EXPECT_EQ(StatOf(f / "a.txt.bak").st_mode & 07777, 0600u);
                   }},
        BackupCase{"LinkAtTheBackupIsReplacedNotFollowed", Runner::Root,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "a.txt", "A new");
                     WriteFile(f / "victim", "precious");
                     ::symlink("victim", (f / "a.txt.bak").c_str());
                     return NameList{"a.txt"};
                   },
                   {},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "victim"), "precious");
                     // Looks at the name itself without following it. Had the link been followed,
                     // it would still be a link and "victim" would hold "A new".
                     EXPECT_TRUE(S_ISREG(LstatOf(f / "a.txt.bak").st_mode));
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "A new");
                   }},
        BackupCase{"NoFreeInodeFailsBeforeAnyRewrite", Runner::Root,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "a.txt", "A one");
                     // An older backup has to survive when the new one cannot be made, so it may
                     // not be given up first.
                     WriteFile(f / "a.txt.bak", "older backup");
                     return NameList{"a.txt"};
                   },
                   {"a.txt.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A one");
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "older backup");
                     EXPECT_EQ(Names(f), (NameList{"a.txt", "a.txt.bak"}));
                   },
                   3},  // the root and the two files
        BackupCase{"FailedReadFailsBeforeAnyRewrite", Runner::Root,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "a.txt", "A first");
                     // Reading a process's memory at offset 0 fails with EIO.
                     ::symlink("/proc/self/mem", (f / "mem").c_str());
                     // The readable file comes first, so its backup is already made when "mem"
                     // fails. It must still be unchanged, as no rewrite may start before the last
                     // backup is done.
                     return NameList{"a.txt", "mem"};
                   },
                   {"mem.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A first");
                     // The finished backup of a.txt stays; of mem.bak not even a beginning is
                     // left.
                     EXPECT_EQ(Names(f), (NameList{"a.txt", "a.txt.bak", "mem"}));
                   }},
        BackupCase{"WritersLockFailsBeforeAnyRewrite", Runner::Root,
                   [](const Folder& f, Held& held) {
                     WriteFile(f / "a.txt", "A half-updated");
                     // A flock belongs to the opening, not to the process, so the run meets this
                     // lock although it goes on in the same process.
                     held.push_back(test_support::Open(f / "a.txt", O_RDWR));
                     ::flock(held[0].Get(), LOCK_EX);
                     return NameList{"a.txt"};
                   },
                   {"a.txt.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A half-updated");
                     // A file that its writer is still changing gets no backup at all, since the
                     // copy could be half old and half new.
                     EXPECT_EQ(Names(f), (NameList{"a.txt"}));
                   }},
        BackupCase{"UnreadableFileFailsBeforeAnyRewrite", Runner::Nobody,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "mine.txt", "A mine");
                     Own(f / "mine.txt", kNobody, kNobody, 0644);
                     // Owned by root with mode 0600, so the other user can list the file but not
                     // read it.
                     WriteFile(f / "secret.txt", "A secret", 0600);
                     return NameList{"mine.txt", "secret.txt"};
                   },
                   {"secret.txt.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "mine.txt"), "A mine");
                     // The first backup was made before the second failed, yet mine.txt was not
                     // rewritten: it would read "B mine" otherwise.
                     EXPECT_EQ(ReadFile(f / "mine.txt.bak"), "A mine");
                     EXPECT_FALSE(test_support::Exists(f / "secret.txt.bak"));
                   }},
        BackupCase{"BackupListedBeforeItsFileIsRefused", Runner::Root,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "a.txt", "A now");
                     WriteFile(f / "a.txt.bak", "A before");
                     // Backing up a.txt would write over a.txt.bak, which is itself a file to
                     // rewrite and whose old content would be lost.
                     return NameList{"a.txt.bak", "a.txt"};
                   },
                   {"a.txt", "a.txt.bak"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A now");
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "A before");
                     // No a.txt.bak.bak appeared, although that entry comes first in the list: the
                     // overlap is found before any backup is made.
                     EXPECT_EQ(Names(f), (NameList{"a.txt", "a.txt.bak"}));
                   }},
        BackupCase{"BackupThatIsAListedFileUnderAnotherNameIsRefused", Runner::Root,
                   [](const Folder& f, Held&) {
                     WriteFile(f / "a.txt", "A now");
                     WriteFile(f / "a.txt.bak", "A before");
                     ::symlink("a.txt.bak", (f / "link").c_str());
                     return NameList{"a.txt", "link"};
                   },
                   {"a.txt", "link"},
                   [](const Folder& f, const Held&) {
                     EXPECT_EQ(ReadFile(f / "a.txt"), "A now");
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "A before");
                     EXPECT_EQ(Names(f), (NameList{"a.txt", "a.txt.bak", "link"}));
                   }},
        BackupCase{"SetGroupIdFolderAsRootKeepsOwnerAndGroup", Runner::Root,
                   [](const Folder& f, Held&) {
                     SetGroupIdFolder(f);
                     WriteFile(f / "a.txt", "A");
                     // Set after the file is made, because the folder has just given it group 100.
                     // The backup starts with that group too, and root has to put it back to the
                     // file's own.
                     Own(f / "a.txt", kNobody, kNobody, 0640);
                     return NameList{"a.txt"};
                   },
                   {},
                   [](const Folder& f, const Held&) {
                     const struct stat st = StatOf(f / "a.txt.bak");
                     EXPECT_EQ(st.st_uid, kNobody);
                     EXPECT_EQ(st.st_gid, kNobody);
                     EXPECT_EQ(st.st_mode & 07777, 0640u);
                   }},
        BackupCase{"SetGroupIdFolderGivesItsGroupNothing", Runner::Nobody,
                   [](const Folder& f, Held&) {
                     SetGroupIdFolder(f);
                     WriteFile(f / "a.txt", "A");
                     Own(f / "a.txt", 0, kNobody, 0660);  // nobody's group may write
                     return NameList{"a.txt"};
                   },
                   {},
                   [](const Folder& f, const Held&) {
                     const struct stat st = StatOf(f / "a.txt.bak");
                     // The backup keeps the folder's group 100, which had no rights to the
                     // original. Copying mode 0660 as it stands would let that group read and
                     // write the text, so the bits for group and others must all be off.
                     EXPECT_EQ(st.st_gid, kOtherGroup);
                     EXPECT_EQ(st.st_mode & 077, 0u);
                     EXPECT_EQ(ReadFile(f / "a.txt.bak"), "A");
                   }}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
