/*
 * Lists the kept runs with their state and file counts, and removes one by its id. The ids come
 * from RunIds, and each call opens the runs folder anew; where there is none, the lists are empty
 * and ForgetRun finds no such run.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "journal/run_lifecycle.h"
#include "journal/runs_folder.h"

namespace okikae::journal {

namespace {

// Use is asked about first: a run still going has no end recorded either, and would pass for an
// interrupted one.
RunState StateOf(const RunEntry& entry, bool in_use) {
  if (in_use) return RunState::GoingOn;
  if (!entry.ended) return RunState::Interrupted;
  switch (*entry.ended) {
    case RunEnd::Finished: return RunState::Finished;
    case RunEnd::Failed: return RunState::Failed;
    case RunEnd::RolledBack: return RunState::RolledBack;
  }
  return RunState::Interrupted;
}

KeptRunSummary SummaryOf(RunEntry entry, int entry_folder, bool in_use) {
  KeptRunSummary summary;
  for (const JournalFile& file : entry.files) {
    if (Rewritten(file, entry_folder)) ++summary.rewritten;
    if (PutBackNow(file, entry_folder)) ++summary.undoable;
  }
  // The state is read before the entry is moved into the summary, and the file list is dropped
  // once counted, so that a summary stays small.
  summary.state = StateOf(entry, in_use);
  entry.files.clear();
  summary.head = std::move(entry);
  return summary;
}

}  // namespace

void ForEachKeptRun(const std::function<void(const KeptRunSummary&)>& each) {
  const UniqueFd runs = OpenRunsFolderIfAny();
  if (!runs.Valid()) return;
  for (const std::string& id : RunIds(runs.Get())) {
    const UniqueFd entry = OpenEntry(runs.Get(), id);
    RunEntry read;
    // An entry that does not read is passed over here, though KeptRunIds still names it.
    if (!entry.Valid() || !ReadRunEntry(entry.Get(), id, read)) continue;
    each(SummaryOf(std::move(read), entry.Get(), EntryInUse(runs.Get(), id)));
  }
}

std::vector<std::string> KeptRunIds() {
  const UniqueFd runs = OpenRunsFolderIfAny();
  return runs.Valid() ? RunIds(runs.Get()) : std::vector<std::string>{};
}

Forgotten ForgetRun(const std::string& id, std::vector<std::string>* not_mounted) {
  const UniqueFd runs = OpenRunsFolderIfAny();
  if (!runs.Valid()) return Forgotten::NoSuchRun;
  const std::vector<std::string> ids = RunIds(runs.Get());
  // An id must match a listed one exactly before it gets as far as RemoveEntry.
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) return Forgotten::NoSuchRun;
  if (EntryInUse(runs.Get(), id)) return Forgotten::GoingOn;
  if (!RemoveEntry(runs.Get(), id, not_mounted)) return Forgotten::NotRemoved;
  return Forgotten::Yes;
}

}  // namespace okikae::journal
