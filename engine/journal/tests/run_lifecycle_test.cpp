#include "journal/run_lifecycle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/unique_fd.h"
#include "journal/records.h"
#include "journal/runs_folder.h"
#include "testsupport/named_rows.h"
#include "testsupport/state_home.h"
#include "testsupport/temp_folder.h"

namespace okikae::journal {
namespace {

using test_support::PrintTo;
using test_support::WriteFile;
using Names = std::vector<std::string>;

// A kept run of an earlier day, its journal written as a run writes it, with
// one file saved whose old content was not kept (or was to be kept at
// `kept_on`, the place at its mount's top), and how it ended.
void MakeRun(const std::string& id, std::optional<RunEnd> end, const std::string& kept_on = "") {
  const UniqueFd runs = OpenRunsFolder();
  ASSERT_EQ(::mkdirat(runs.Get(), id.c_str(), 0700), 0) << id;
  FileRecord file{1, "/nowhere/a.txt", false, {}, true, {}, kept_on};
  std::string text = LineOf(BeginsRecord{}) + LineOf(StartedRecord{1700000000}) +
                     LineOf(ModeRecord{false}) + LineOf(SearchRecord{"a"}) +
                     LineOf(ReplacementRecord{"b"}) + LineOf(file) +
                     LineOf(SavedRecord{1, {}, Kept::None, std::string(kTooLarge)});
  if (end) text += LineOf(KeptBytesRecord{0}) + LineOf(EndedRecord{*end});
  WriteFile(RunsFolderPath() + "/" + id + "/journal", text, 0600);
}

// A run's own journal, with an old content kept in its entry: something in
// it could take a file back.
std::unique_ptr<RunJournal> BeginKeeping(const RunHeader& header, bool keeps_something) {
  std::unique_ptr<RunJournal> journal = RunJournal::Begin(header, JournalSettings{});
  if (keeps_something) {
    const UniqueFd kept(::openat(journal->EntryFolder(), KeptName(1).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(kept.Valid());
  }
  return journal;
}

// The runs pruning took out, removed now rather than by the process that
// CloseRun leaves it to, so that the test's folder goes whole.
void RemoveWhatWasPruned() { (void)RemovePruned(OpenRunsFolder().Get()); }

// An undo keeps a journal as a run does, and its end goes through the same
// close: the oldest runs beyond keep-runs go.
TEST(CloseRun, AnUndosEntryPrunesTheRunsBeyondKeepRuns) {
  const test_support::StateHome state;
  const Names old{"20240101-000000", "20240102-000000", "20240103-000000"};
  for (const std::string& id : old) MakeRun(id, RunEnd::Finished);
  RunHeader header;
  header.undoes = old.back();
  std::unique_ptr<RunJournal> undo = BeginKeeping(header, true);
  const std::string id = undo->Id();
  FinishOrFail(*undo);
  JournalSettings settings;
  settings.keep_runs = 2;
  const ClosedRun closed = CloseRun(std::move(undo), RunEnd::Finished, KeepFinished::Yes, settings);
  EXPECT_EQ(closed.id, id);
  EXPECT_EQ(closed.not_removed_error, 0);
  EXPECT_FALSE(closed.not_pruned);
  EXPECT_EQ(KeptRunIds(), (Names{old.back(), id}));
  RemoveWhatWasPruned();
}

struct CloseCase {
  const char* name;
  RunEnd end;
  KeepFinished keep;
  bool keeps_something;
  bool stays;
};

class ClosedEntry : public ::testing::TestWithParam<CloseCase> {};

// A run's own entry stays where something in it could take a file back,
// unless the user keeps no runs and it finished (kept only to go all or
// nothing).
TEST_P(ClosedEntry, StaysOnlyWhereItCouldTakeAFileBack) {
  const CloseCase& c = GetParam();
  const test_support::StateHome state;
  std::unique_ptr<RunJournal> journal = BeginKeeping(RunHeader{}, c.keeps_something);
  const std::string id = journal->Id();
  if (c.end == RunEnd::Failed) EndFailed(*journal);
  else journal->End(c.end);
  const ClosedRun closed = CloseRun(std::move(journal), c.end, c.keep, JournalSettings{});
  EXPECT_EQ(closed.not_removed_error, 0);
  EXPECT_FALSE(closed.not_pruned);
  EXPECT_EQ(KeptRunIds(), c.stays ? Names{id} : Names{});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ClosedEntry,
    ::testing::Values(
        CloseCase{"FinishedRewritingNothing", RunEnd::Finished, KeepFinished::Yes, false, false},
        CloseCase{"FailedRewritingNothing", RunEnd::Failed, KeepFinished::Yes, false, false},
        CloseCase{"FinishedKeepingSomething", RunEnd::Finished, KeepFinished::Yes, true, true},
        CloseCase{"FailedKeepingSomething", RunEnd::Failed, KeepFinished::Yes, true, true},
        CloseCase{"FinishedForAUserKeepingNoRuns", RunEnd::Finished, KeepFinished::No, true, false},
        CloseCase{"FailedForAUserKeepingNoRuns", RunEnd::Failed, KeepFinished::No, true, true},
        CloseCase{"RolledBackKeepingSomething", RunEnd::RolledBack, KeepFinished::No, true, true}),
    test_support::RowName());

TEST(FinishOrFail, EndsTheJournalFinished) {
  const test_support::StateHome state;
  std::unique_ptr<RunJournal> journal = BeginKeeping(RunHeader{}, false);
  FinishOrFail(*journal);
  RunEntry read;
  ASSERT_TRUE(ReadRunEntry(journal->EntryFolder(), journal->Id(), read));
  EXPECT_EQ(read.ended, std::optional<RunEnd>(RunEnd::Finished));
}

// Each kept run as a list tells it: its state, what it rewrote and what of
// that could be put back now.
TEST(ForEachKeptRun, TellsEachRunsStateOldestFirst) {
  const test_support::StateHome state;
  MakeRun("20240101-000000", RunEnd::Finished);
  MakeRun("20240102-000000", RunEnd::Failed);
  MakeRun("20240103-000000", RunEnd::RolledBack);
  MakeRun("20240104-000000", std::nullopt);
  std::unique_ptr<RunJournal> going_on = BeginKeeping(RunHeader{}, false);
  std::vector<KeptRunSummary> told;
  ForEachKeptRun([&](const KeptRunSummary& run) { told.push_back(run); });
  ASSERT_EQ(told.size(), 5u);
  const RunState states[] = {RunState::Finished, RunState::Failed, RunState::RolledBack,
                             RunState::Interrupted, RunState::GoingOn};
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].state, states[i]) << told[i].head.id;
    EXPECT_TRUE(told[i].head.files.empty()) << told[i].head.id;
  }
  EXPECT_EQ(told[0].head.id, "20240101-000000");
  EXPECT_EQ(told[0].head.search, "a");
  EXPECT_EQ(told[0].head.replacement, "b");
  EXPECT_EQ(told[0].head.started, 1700000000);
  EXPECT_EQ(told[0].rewritten, 1u);
  EXPECT_EQ(told[0].undoable, 0u);  // its old content was not kept
  EXPECT_EQ(told[4].head.id, going_on->Id());
  EXPECT_EQ(told[4].rewritten, 0u);
}

TEST(ForEachKeptRun, TellsNothingWithoutARunsFolder) {
  const test_support::StateHome state;
  bool any = false;
  ForEachKeptRun([&](const KeptRunSummary&) { any = true; });
  EXPECT_FALSE(any);
  EXPECT_EQ(KeptRunIds(), Names{});
  EXPECT_FALSE(OpenRunsFolderIfAny().Valid()) << "a look made the runs folder";
}

TEST(ForgetRun, RemovesAKeptRunButNoneGoingOnNorUnknown) {
  const test_support::StateHome state;
  EXPECT_EQ(ForgetRun("20240101-000000"), Forgotten::NoSuchRun) << "without a runs folder";
  MakeRun("20240101-000000", RunEnd::Finished);
  std::unique_ptr<RunJournal> going_on = BeginKeeping(RunHeader{}, false);
  EXPECT_EQ(ForgetRun("20240102-000000"), Forgotten::NoSuchRun);
  EXPECT_EQ(ForgetRun("../elsewhere"), Forgotten::NoSuchRun);
  EXPECT_EQ(ForgetRun(going_on->Id()), Forgotten::GoingOn);
  EXPECT_EQ(ForgetRun("20240101-000000"), Forgotten::Yes);
  EXPECT_EQ(KeptRunIds(), Names{going_on->Id()});
}

// A run that kept an old file at the top of a mount no file system shows
// now is forgotten, and tells where its old file waits; it waits on, out of
// the kept runs, through a removal of what waits that finds it still absent.
TEST(ForgetRun, TellsTheTopWhereAnOldFileWaitsForItsFileSystem) {
  const test_support::StateHome state;
  MakeRun("20240101-000000", RunEnd::Finished, "ffffffffffffffff:disk:r-00:/nowhere-mounted");
  std::vector<std::string> not_mounted;
  EXPECT_EQ(ForgetRun("20240101-000000", &not_mounted), Forgotten::Yes);
  EXPECT_EQ(not_mounted, Names{"/nowhere-mounted"});
  EXPECT_EQ(KeptRunIds(), Names{});
  RemovePrunedNow();
  EXPECT_EQ(test_support::NamesIn(RunsFolderPath()), Names{".pruned-20240101-000000"});
}

}  // namespace
}  // namespace okikae::journal
