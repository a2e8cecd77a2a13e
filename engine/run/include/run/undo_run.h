#pragma once
// Taking a run back: every file a kept run rewrote gets its old content
// again, through the same save as any run (old or new whole, metadata kept,
// the lock and the checks), if the file is still exactly what that run
// wrote; a file changed since is refused by name, and the others go on.
#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include "journal/run_entry.h"
#include "journal/run_journal.h"
#include "run/run_request.h"

namespace okikae {

struct UndoRequest {
  // The run to take back; empty: the newest kept run with a file still to
  // put back.
  std::string run;
  RunMode mode = RunMode::Rewrite;  // a dry run tells what it would put back and refuse
  // The undo's own journal, so that it can be undone in turn; none keeps nothing.
  journal::RunJournal* journal = nullptr;
  // Threads that make the files ready ahead of their turn (0 is taken as 1);
  // the files are put back, told and recorded in the journal's order whatever
  // their number.
  std::size_t workers = 1;
};

class UndoObserver {
 public:
  virtual ~UndoObserver() = default;
  virtual void RunChosen(const journal::RunEntry& /*entry*/) {}
  // Put back (in a dry run: would be).
  virtual void FileRestored(const std::string& /*path*/) {}
  // Refused; `why` is a failure of failures/failures.h naming the file.
  virtual void FileRefused(const std::exception& /*why*/) {}
};

struct UndoTotals {
  std::size_t restored = 0;
  std::size_t refused = 0;
  // Of those restored, the files whose copy in the state folder, or the
  // path beside it, could not be removed (each told as refused is).
  std::size_t left_behind = 0;
};

// The run an undo of `run` takes back: `run` itself, or for an empty one the
// newest kept run with a file still to put back. Throws EFOpenError naming
// the runs folder when there is none.
std::string RunToUndo(const std::string& run);

// Takes the run back. Throws EFOpenError naming the run entry when there is
// no such run (or none left to take back), and the failures of a run's end
// (EWriteError when a flush reports lost data).
UndoTotals UndoRun(const UndoRequest& request, UndoObserver& observer);

// A run that goes all or nothing, after its failure: every file it rewrote
// gets its old content back (nothing of it kept), and its journal says so as
// far as it can still be written; one that failed is read as far as it was.
// `workers`: as UndoRequest's.
UndoTotals RollBack(journal::RunJournal& journal, UndoObserver& observer, std::size_t workers = 1);

// Runs that were to go all or nothing, ended by a kill before they were
// done: each is rolled back now, its files made ready on `workers` threads
// (as UndoRequest's). Returns how many were.
std::size_t FinishInterruptedRollbacks(UndoObserver& observer, std::size_t workers = 1);

// A run's journal begun (journal::RunJournal::Begin) once the runs that were
// to go all or nothing and were killed are rolled back, told to `observer`:
// their files are taken back before this run may rewrite them again.
std::unique_ptr<journal::RunJournal> BeginAfterRollbacks(const journal::RunHeader& header,
                                                         const journal::JournalSettings& settings,
                                                         UndoObserver& observer,
                                                         std::size_t workers = 1);

}  // namespace okikae
