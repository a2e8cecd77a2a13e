#include "journal/run_lifecycle.h"

#include <cerrno>

#include "failures/failures.h"
#include "journal/runs_folder.h"

namespace okikae::journal {

namespace {

// Whether the run's entry goes once it has ended: where it rewrote no file
// (nothing in it could take one back: a run that failed at its first file),
// and where it finished for a user who keeps no runs. A file saved is
// counted in memory; one rewritten but never told as saved (a failure right
// after its swap) only the journal knows.
bool EntryGoes(const RunJournal& journal, RunEnd end, KeepFinished keep, int runs) {
  if (end == RunEnd::Finished && keep == KeepFinished::No) return true;
  return journal.SavedCount() == 0 && EntryRewroteNothing(runs, journal.Id());
}

}  // namespace

void EndFailed(RunJournal& journal) noexcept {
  try {
    journal.End(RunEnd::Failed);
  } catch (...) {
  }
}

void FinishOrFail(RunJournal& journal) {
  try {
    journal.End(RunEnd::Finished);
  } catch (const Exception&) {
    EndFailed(journal);
    throw;
  }
}

ClosedRun CloseRun(std::unique_ptr<RunJournal> journal, RunEnd end, KeepFinished keep,
                   const JournalSettings& settings) {
  ClosedRun closed;
  closed.id = journal->Id();
  closed.not_kept = journal->NotKept();
  closed.not_kept_count = journal->NotKeptCount();
  closed.keep_refusals = journal->KeepFolderRefusals();
  try {
    const UniqueFd runs = OpenRunsFolder();
    const bool goes = EntryGoes(*journal, end, keep, runs.Get());
    journal.reset();
    if (goes && !RemoveEntry(runs.Get(), closed.id, &closed.not_mounted)) {
      closed.not_removed_error = errno;
      return closed;
    }
    if (!closed.not_mounted.empty()) return closed;
    if (!goes) (void)PruneRuns(runs.Get(), settings, closed.id);
    if (AnyPruned(runs.Get())) RemovePrunedInBackground();
  } catch (const Exception&) {
    closed.not_pruned = std::current_exception();
  }
  return closed;
}

}  // namespace okikae::journal
