/*
 * Checks how a backup's path is formed and which lists of files are refused because making the
 * backup of one would replace another. Each table row builds its files in a fresh folder, turns
 * its names into paths there and compares the refusal's text, so which file is named first is
 * settled too. The rows vary list order, files not made yet, and links.
 */
#include "files/backup_overlap.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failures/failures.h"
#include "messages/failure_text.h"
#include "testsupport/named_rows.h"
#include "testsupport/temp_folder.h"

namespace okikae {
namespace {

using test_support::PrintTo;
using test_support::TempDir;
using test_support::WriteFile;

TEST(BackupPathOf, AppendsToTheWholePath) {
  EXPECT_EQ(BackupPathOf("dir.d/a.txt"), "dir.d/a.txt.bak");
  EXPECT_EQ(BackupPathOf("b"), "b.bak");
}

// Files in a folder, a list of names in it, and the refusal expected:
// the message with "D" standing for the folder, or empty for none.
struct OverlapCase {
  const char* name;
  void (*make)(const TempDir&);
  std::vector<std::string> listed;
  std::string refusal;
};

class RefuseOverlappingBackupsTable : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(RefuseOverlappingBackupsTable, RefusesExactlyWhatWouldReplaceAListedFile) {
  const OverlapCase& c = GetParam();
  TempDir dir;
  c.make(dir);
  std::vector<std::string> entries;
  for (const std::string& name : c.listed) entries.push_back(dir / name);
  // Stays empty when nothing is thrown, so one comparison serves the rows with a refusal and those
  // without.
  std::string refusal;
  try {
    RefuseOverlappingBackups(entries);
  } catch (const EBackupOverlapError& e) {
    refusal = messages::FixedMessageOf(e);
  }
  std::string expected = c.refusal;
  // The search goes on after the inserted path: a folder such as /tmp/Dx holds a "D" itself and
  // would otherwise be expanded again without end.
  for (auto at = expected.find('D'); at != std::string::npos; at = expected.find('D', at)) {
    expected.replace(at, 1, dir.Path());
    at += dir.Path().size();
  }
  EXPECT_EQ(refusal, expected);
}

void TwoFiles(const TempDir& d) {
  WriteFile(d / "a", "A");
  WriteFile(d / "a.bak", "older");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefuseOverlappingBackupsTable,
    ::testing::Values(
        OverlapCase{"BackupListedBeforeItsFile", TwoFiles, {"a.bak", "a"},
                    "ファイル D/a のバックアップは一覧のファイル D/a.bak と同じファイルです"},
        OverlapCase{"BackupListedAfterItsFile", TwoFiles, {"a", "a.bak"},
                    "ファイル D/a のバックアップは一覧のファイル D/a.bak と同じファイルです"},
        OverlapCase{"NeitherThereYet", [](const TempDir&) {}, {"a.bak", "a"},
                    "ファイル D/a のバックアップは一覧のファイル D/a.bak と同じファイルです"},
        OverlapCase{"EntryLinkedToTheBackup",
                    [](const TempDir& d) {
                      // The message names the link as listed, not the a.bak it leads to.
                      TwoFiles(d);
                      ::symlink("a.bak", (d / "link").c_str());
                    },
                    {"a", "link"},
                    "ファイル D/a のバックアップは一覧のファイル D/link と同じファイルです"},
        OverlapCase{"EntryHardLinkedToTheBackup",
                    [](const TempDir& d) {
                      // A hard link has a path of its own with nothing to resolve, so only the
                      // file's identity can match "other" with a.bak.
                      TwoFiles(d);
                      ::link((d / "a.bak").c_str(), (d / "other").c_str());
                    },
                    {"other", "a"},
                    "ファイル D/a のバックアップは一覧のファイル D/other と同じファイルです"},
        OverlapCase{"BackupHardLinkedToItsOwnFile",
                    [](const TempDir& d) {
                      WriteFile(d / "a", "A");
                      ::link((d / "a").c_str(), (d / "a.bak").c_str());
                    },
                    {"a"}, ""},
        OverlapCase{"BackupIsALinkToAnEntry",
                    [](const TempDir& d) {
                      // A copy replaces the link at a.bak and leaves b alone, so listing b is no
                      // conflict.
                      WriteFile(d / "a", "A");
                      WriteFile(d / "b", "B");
                      ::symlink("b", (d / "a.bak").c_str());
                    },
                    {"a", "b"}, ""},
        OverlapCase{"SameFileListedTwice", TwoFiles, {"a", "a"}, ""},
        OverlapCase{"UnrelatedFiles", TwoFiles, {"a", "b", "c"}, ""}),
    test_support::RowName());

}  // namespace
}  // namespace okikae
