#pragma once
// A run's journal from its beginning to its end, and the kept runs after,
// as every front end goes through them:
//   begin        RunJournal::Begin (journal/run_journal.h); a run that may
//                find a killed all-or-nothing run first rolls it back
//                (run/undo_run.h, BeginAfterRollbacks);
//   finish       RunJournal::End(RunEnd::Finished), or for an undo, which
//                fails when it cannot finish, FinishOrFail;
//   fail         EndFailed;
//   roll back    RollBack (run/undo_run.h), which ends it RolledBack;
//   close        CloseRun, after any of them: its entry goes where nothing
//                in it could take a file back, else the oldest runs beyond
//                the settings are pruned;
//   list         ForEachKeptRun;
//   forget       ForgetRun.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal_settings.h"
#include "journal/keep_refusal.h"
#include "journal/records.h"
#include "journal/run_entry.h"
#include "journal/run_journal.h"

namespace okikae::journal {

// The journal says the run failed, as far as it can still be written: the
// run's own failure is the one to tell.
void EndFailed(RunJournal& journal) noexcept;

// The journal says the run finished; where it cannot (what it kept, or its
// last records, not on the disk), it says the run failed and the failure to
// finish is thrown (EWriteError naming the journal or the entry).
void FinishOrFail(RunJournal& journal);

// What became of a journal once its run ended.
struct ClosedRun {
  std::string id;
  // The saved files whose old content was not kept (the first
  // RunJournal::kMostNotKeptTold), and how many there were.
  std::vector<JournalFile> not_kept;
  std::size_t not_kept_count = 0;
  // The keep folders at mounts' tops the run could not keep old files in,
  // once each (their old files were copied into the entry, if at all).
  std::vector<KeepRefusal> keep_refusals;
  // The entry was to go (it rewrote nothing) and could not: why (errno).
  int not_removed_error = 0;
  // The entry went, but old files it kept at the tops of these mounts wait
  // for their file system to be mounted again (RemoveEntry).
  std::vector<std::string> not_mounted;
  // The runs folder could not be pruned: the failure, naming the folder or
  // the entry that stayed.
  std::exception_ptr not_pruned;
};

// Whether a finished run's entry stays once it has ended: No for a user who
// keeps no runs (a run kept only to go all or nothing).
enum class KeepFinished { Yes, No };

// Closes the journal (its lock given back: the run is over), then removes
// its entry where nothing in it could take a file back (a run that failed
// at its first file, or one that finished and `keep` is No), or prunes the
// oldest runs beyond `settings` (never this one, nor one going on), their
// removal left to a process of its own. A failure of either is no failure
// of the run and takes nothing back: it is told in what this returns, and a
// later run prunes again.
ClosedRun CloseRun(std::unique_ptr<RunJournal> journal, RunEnd end, KeepFinished keep,
                   const JournalSettings& settings);

// Removes the runs pruning took out, in a process of its own at the lowest
// priority, so that freeing their blocks never holds up the run that pruned
// them (nor whoever waits for it).
void RemovePrunedInBackground();
// The same now, in this process: what earlier removals left waiting for a
// file system to be mounted again goes where it is there now.
void RemovePrunedNow();

// How a kept run stands.
enum class RunState { GoingOn, Interrupted, Finished, Failed, RolledBack };

struct KeptRunSummary {
  RunEntry head;               // what the run did (its files not among it)
  std::size_t rewritten = 0;   // the files it rewrote, those it could not tell of among them
  std::size_t undoable = 0;    // those that could be put back now
  RunState state = RunState::Interrupted;
};

// Each kept run whose journal reads, oldest first; none where there is no
// runs folder. Throws EFCreateError naming the runs folder when it is not
// the runner's alone.
void ForEachKeptRun(const std::function<void(const KeptRunSummary&)>& each);

// The kept runs' names, oldest first (none without a runs folder).
std::vector<std::string> KeptRunIds();

enum class Forgotten { Yes, NoSuchRun, GoingOn, NotRemoved };
// Removes the kept run `id` and all it keeps, unless it is going on. Yes
// also where old files it kept at the tops of mounts not mounted now wait
// for their file system: those tops are added to `not_mounted` (when given).
Forgotten ForgetRun(const std::string& id, std::vector<std::string>* not_mounted = nullptr);

}  // namespace okikae::journal
