#include "journal/kept_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures/failures.h"
#include "files/unique_fd.h"
#include "journal/records.h"
#include "journal/runs_folder.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::journal {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

const std::string kId = "20240101-000000";

std::string Head() {
  return LineOf(BeginsRecord{}) + LineOf(StartedRecord{1}) + LineOf(ModeRecord{true}) +
         LineOf(SearchRecord{"a"}) + LineOf(ReplacementRecord{"b"});
}

// A kept run's entry, its journal `text`.
class KeptRunEntry : public ::testing::Test {
 protected:
  KeptRunEntry() : runs_(OpenRunsFolder()) {
    EXPECT_EQ(::mkdirat(runs_.Get(), kId.c_str(), 0700), 0);
  }
  void Journal(const std::string& text) const { WriteFile(EntryPath() + "/journal", text, 0600); }
  std::string EntryPath() const { return RunsFolderPath() + "/" + kId; }
  int Runs() const { return runs_.Get(); }
  RunEntry Reread() const { return KeptRun::Open(Runs(), kId).Entry(); }

  test_support::StateHome state_;
  UniqueFd runs_;
};

TEST_F(KeptRunEntry, OpenRefusesANameThatIsNoKeptRunsAndAJournalThatDoesNotRead) {
  for (const std::string& id : {std::string("20240102-000000"), std::string("."), std::string(".."),
                                std::string("../runs"), kId + "/journal"}) {
    EXPECT_THROW((void)KeptRun::Open(Runs(), id), Exception) << id;
  }
  Journal("no journal\n");
  EXPECT_THROW((void)KeptRun::Open(Runs(), kId), Exception);
  Journal(Head());
  EXPECT_EQ(KeptRun::Open(Runs(), kId).Entry().search, "a");
}

// A run killed in the middle of a record leaves half a line: an undo's marks
// go after the last whole one, and read back with the end they give it.
TEST_F(KeptRunEntry, MarksGoAfterTheLastWholeRecordAndReadBack) {
  const TempDir files;
  const std::string path = files.Write("a.txt", "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  Journal(Head() + LineOf(FileRecord{1, path, false, {}, false, IdentityOf(st, false), ""}) +
          "saved\t1\t3");
  EXPECT_TRUE(KeptRun::UnfinishedAllOrNothing(Runs(), kId));
  {
    KeptRun run = KeptRun::Open(Runs(), kId);
    ASSERT_EQ(run.Entry().files.size(), 1u);
    EXPECT_TRUE(run.RewrittenUntold(run.Entry().files[0]));
    run.Hold("20240105-000000");
    run.MarkUndone(1);
    st.st_mtim = {7, 8};
    st.st_ctim = {9, 10};
    run.MarkRewritten(1, st);
    run.Flush(RunEnd::RolledBack);
  }
  const RunEntry read = Reread();
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].undone_by, "20240105-000000");
  EXPECT_TRUE(read.files[0].written.times_known);
  EXPECT_EQ(read.files[0].written.mtime.tv_sec, 7);
  EXPECT_EQ(read.files[0].written.ctime.tv_nsec, 10);
  EXPECT_EQ(read.ended, std::optional<RunEnd>(RunEnd::RolledBack));
  EXPECT_FALSE(KeptRun::UnfinishedAllOrNothing(Runs(), kId));
}

// Two undos of one run never both write: the second is refused by name.
TEST_F(KeptRunEntry, HoldIsRefusedWhileAnotherHoldsTheRun) {
  Journal(Head());
  KeptRun first = KeptRun::Open(Runs(), kId);
  first.Hold("x");
  KeptRun second = KeptRun::Open(Runs(), kId);
  try {
    second.Hold("y");
    ADD_FAILURE() << "held twice";
  } catch (const Exception& refused) {
    EXPECT_EQ(refused.Reason(), Why::RunInUse);
    EXPECT_EQ(refused.Other(), kId);
  }
}

// The old content is the one kept in the entry, unless a power loss cut it
// short; then the old file a kill left beside its file under a hidden name.
TEST_F(KeptRunEntry, OldContentIsTheKeptOneElseTheOldFileLeftBesideIt) {
  const TempDir files;
  const std::string path = files.Write("a.txt", "new");
  const std::string left = files.Write(".a.txt.okikae-abcdefghijkl", "old!");
  struct stat old {};
  ASSERT_EQ(::stat(left.c_str(), &old), 0);
  FileRecord file{1, path, false, IdentityOf(old, false), true, {}, ""};
  Journal(Head() + LineOf(file) + LineOf(FileRecord{2, files / "b.txt", false, {}, true, {}, ""}) +
          LineOf(SavedRecord{2, {}, Kept::None, std::string(kTooLarge)}));
  const KeptRun run = KeptRun::Open(Runs(), kId);
  {
    WriteFile(EntryPath() + "/" + KeptName(1), "old?", 0600);  // the old size: whole
    const OldContent kept = run.OldContentOf(run.Entry().files[0]);
    EXPECT_EQ(kept.size, 4);
    EXPECT_FALSE(kept.left_in.Valid());
  }
  {
    WriteFile(EntryPath() + "/" + KeptName(1), "ol", 0600);  // cut short
    const OldContent kept = run.OldContentOf(run.Entry().files[0]);
    EXPECT_EQ(kept.size, 4);
    EXPECT_TRUE(kept.left_in.Valid());
    EXPECT_EQ(kept.left_name, ".a.txt.okikae-abcdefghijkl");
  }
  try {
    (void)run.OldContentOf(run.Entry().files[1]);
    ADD_FAILURE() << "an old content not kept was found";
  } catch (const Exception& refused) {
    EXPECT_EQ(refused.Reason(), Why::NotKept);
  }
}

}  // namespace
}  // namespace okikae::journal
