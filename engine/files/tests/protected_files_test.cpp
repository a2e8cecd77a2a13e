// The files a run must never rewrite are refused as they are found, by
// device and inode: a pattern file by any of its names, a file in a keep
// folder or one level below it, also a keep folder made after the run
// began, and in the runner's keep folder at the top of the file's own
// mount; a file beside a keep folder loads.
#include "files/protected_files.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "files/backup_overlap.h"
#include "files/keep_folder.h"
#include "files/text_load.h"
#include "testsupport/named_rows.h"
#include "testsupport/privileges.h"
#include "testsupport/small_file_system.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::TempDir;

// A pattern file and a keep folder "keep" that is not there yet.
struct Scene {
  Scene() {
    protected_files.AddPatternFile(InodeOf(test_support::StatOf(folder.Write("search", "x"))),
                                   PatternRole::Search);
    protected_files.AddKeepFolder(folder / "keep");
  }
  TempDir folder;
  ProtectedFiles protected_files;
};

struct FoundCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // the path to load
  std::optional<Why> refused;                       // none: it loads
};

const FoundCase kFound[] = {
    {"PatternFileByAHardLink",
     [](const TempDir& d) {
       fs::create_hard_link(d / "search", d / "other");
       return d / "other";
     },
     Why::SearchTextFile},
    {"InAKeepFolderMadeAfterwards",
     [](const TempDir& d) {
       fs::create_directory(d / "keep");
       return d.Write("keep/f", "x");
     },
     Why::KeptOldContents},
    {"OneLevelBelowAKeepFolder",
     [](const TempDir& d) {
       fs::create_directories(d / "keep/run");
       return d.Write("keep/run/f", "x");
     },
     Why::KeptOldContents},
    {"BesideAKeepFolder",
     [](const TempDir& d) {
       fs::create_directory(d / "keep");
       return d.Write("f", "x");
     },
     std::nullopt},
};

class ProtectedFound : public ::testing::TestWithParam<FoundCase> {};

TEST_P(ProtectedFound, IsRefusedAsItIsFound) {
  const FoundCase& c = GetParam();
  Scene scene;
  const std::string path = c.make(scene.folder);
  const RunGuards guards = RunGuards::Gather(scene.protected_files);
  try {
    (void)FindTextFile(path, guards);
    EXPECT_FALSE(c.refused) << "loaded";
  } catch (const EFOpenError& failure) {
    ASSERT_TRUE(c.refused) << "refused";
    EXPECT_EQ(failure.Reason(), *c.refused);
    EXPECT_EQ(failure.Path(), path);
    if (*c.refused == Why::KeptOldContents) {
      EXPECT_EQ(failure.Other(), scene.folder / "keep");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ProtectedFound, ::testing::ValuesIn(kFound),
                         test_support::RowName());

class Paths : public ListedEntries {
 public:
  explicit Paths(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::size_t Count() const override { return paths_.size(); }
  std::string_view Entry(std::size_t number) const override { return paths_[number]; }

 private:
  std::vector<std::string> paths_;
};

TEST(ListedPatternFiles, ALinkToOneIsRefusedAndAMissingPathLeftToItsLoad) {
  Scene scene;
  fs::create_symlink("search", scene.folder / "link");
  const Paths missing({scene.folder / "gone", scene.folder.Write("f", "x")});
  EXPECT_NO_THROW(RefuseListedPatternFiles(missing, scene.protected_files));
  const Paths linked({scene.folder / "gone", scene.folder / "link"});
  try {
    RefuseListedPatternFiles(linked, scene.protected_files);
    ADD_FAILURE() << "not refused";
  } catch (const EFOpenError& failure) {
    EXPECT_EQ(failure.Reason(), Why::SearchTextFile);
    EXPECT_EQ(failure.Path(), scene.folder / "link");
  }
}

// What a load of `path` says: refused as kept old contents, with the keep
// folder named, or loaded.
std::optional<std::string> RefusedAsKept(const std::string& path, const RunGuards& guards) {
  try {
    (void)FindTextFile(path, guards);
  } catch (const EFOpenError& failure) {
    if (failure.Reason() == Why::KeptOldContents) return failure.Other();
    return "refused otherwise: " + failure.Other();
  }
  return std::nullopt;
}

// The runner's keep folder at the top of a file's own mount, in the order
// a run meets it: a file of the mount loads before any run kept something
// there; once a run made the folder and kept an old file in it, the old
// file is refused, as is one in it directly, and a file beside it loads.
TEST(KeepFolderAtAMountsTop, IsProtectedOnceARunMadeIt) {
  OKIKAE_REQUIRE_ROOT();  // to mount
  const test_support::SmallFileSystem disk(std::size_t{1} << 20);
  ProtectedFiles protected_files;
  protected_files.AddKeepFoldersAtMountTops();
  const RunGuards guards = RunGuards::Gather(protected_files);
  const std::string beside = disk.Write("f.txt", "x");
  EXPECT_EQ(RefusedAsKept(beside, guards), std::nullopt);
  const std::string keep = disk / KeepFolderName(::geteuid());
  fs::create_directories(keep + "/20270103-170000");
  const std::string kept = disk.Write(KeepFolderName(::geteuid()) + "/20270103-170000/old-1", "x");
  const std::string in_it = disk.Write(KeepFolderName(::geteuid()) + "/old-2", "x");
  EXPECT_EQ(RefusedAsKept(kept, guards), keep);
  EXPECT_EQ(RefusedAsKept(in_it, guards), keep);
  EXPECT_EQ(RefusedAsKept(beside, guards), std::nullopt);
}

// A link in the keep folder's place is none: what it points to loads.
TEST(KeepFolderAtAMountsTop, ALinkInItsPlaceProtectsNothing) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem disk(std::size_t{1} << 20);
  fs::create_directories(disk / "elsewhere/run");
  fs::create_directory_symlink("elsewhere", disk / KeepFolderName(::geteuid()));
  ProtectedFiles protected_files;
  protected_files.AddKeepFoldersAtMountTops();
  const RunGuards guards = RunGuards::Gather(protected_files);
  EXPECT_EQ(RefusedAsKept(disk.Write("elsewhere/run/old-1", "x"), guards), std::nullopt);
}

// Reached through a bind mount, the folder is the one at the bind mount's
// top, where a run reaching its files through it keeps their old files.
TEST(KeepFolderAtAMountsTop, IsTheBindMountsOwnThroughIt) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem disk(std::size_t{1} << 20);
  fs::create_directories(disk / ("sub/" + KeepFolderName(::geteuid()) + "/run"));
  fs::create_directory(disk / "bound");
  ASSERT_EQ(::mount((disk / "sub").c_str(), (disk / "bound").c_str(), nullptr, MS_BIND, nullptr), 0);
  ProtectedFiles protected_files;
  protected_files.AddKeepFoldersAtMountTops();
  const RunGuards guards = RunGuards::Gather(protected_files);
  const std::string kept = disk.Write("bound/" + KeepFolderName(::geteuid()) + "/run/old-1", "x");
  EXPECT_EQ(RefusedAsKept(kept, guards), disk / ("bound/" + KeepFolderName(::geteuid())));
  (void)::umount2((disk / "bound").c_str(), MNT_DETACH);
}

// Another user's run keeps in a folder named after them.
TEST(KeepFolderAtAMountsTop, IsTheRunnersOwnForAnotherUser) {
  OKIKAE_REQUIRE_ROOT();
  const test_support::SmallFileSystem disk(std::size_t{1} << 20);
  ASSERT_EQ(::chmod(disk.Path().c_str(), 01777), 0);
  const int status = test_support::RunAsNobody([&] {
    ProtectedFiles protected_files;
    protected_files.AddKeepFoldersAtMountTops();
    const RunGuards guards = RunGuards::Gather(protected_files);
    const std::string keep = disk / KeepFolderName(test_support::kNobody);
    if (::mkdir(keep.c_str(), 0700) != 0 || ::mkdir((keep + "/run").c_str(), 0700) != 0) return 3;
    const std::string kept = disk.Write(KeepFolderName(test_support::kNobody) + "/run/old-1", "x");
    return RefusedAsKept(kept, guards) == keep ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace okikae
