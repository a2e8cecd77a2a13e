// The files a run must never rewrite are refused as they are found, by
// device and inode: a pattern file by any of its names, a file in a keep
// folder or one level below it, also a keep folder made after the run
// began; a file beside a keep folder loads.
#include "files/protected_files.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "files/backup_overlap.h"
#include "files/text_load.h"
#include "testsupport/named_rows.h"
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

}  // namespace
}  // namespace okikae
