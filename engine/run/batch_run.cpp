#include "run/batch_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/backup.h"
#include "files/backup_overlap.h"
#include "files/descriptor_shares.h"
#include "failures/failures.h"
#include "run/cores.h"
#include "run/file_at_hand.h"
#include "run/files_ahead.h"
#include "run/held_paths.h"
#include "run/interruption.h"
#include "run/undo_run.h"
#include "files/pending_flush.h"
#include "files/protected_files.h"
#include "journal/runs_folder.h"

namespace okikae {

namespace {

// The request and where the run stands, for the steps below.
struct Run {
  Run(const RunRequest& r, RunObserver& o)
      : request(r), observer(o),
        steps{r.search, r.replacement, r.text_model, r.text_flow, r.mode, r.journal} {}

  const RunRequest& request;
  RunObserver& observer;
  const FileSteps steps;
  PendingFlush flush;
  RunProgress progress;
  std::uint64_t read_before_file = 0;  // the bytes of the files done
  PieceBuffer buffer;                  // the run's own streams read through it
};

// Every backup is made before the first file is rewritten, and none of
// them may take the place of a listed file: the only step that needs the
// whole list at once.
void MakeBackups(const HeldPaths& paths, PendingFlush& flush) {
  RefuseOverlappingBackups(paths);
  for (std::size_t number = 0; number < paths.Count(); ++number) {
    StopIfInterrupted();
    const std::string path(paths.Entry(number));
    CopyToBackup(path, BackupPathOf(path), flush);
  }
}

// Whether a failure is the refusal of a file the run must never rewrite.
bool RefusedAsProtected(const Exception& failure) {
  const Why why = failure.Reason();
  return why == Why::SearchTextFile || why == Why::ReplacementTextFile ||
         why == Why::KeptOldContents;
}

// Before the first backup, every listed file is found as its load will find
// it (the kernel's walk, a link's folder the one of what it led to), and one
// the run must never rewrite is refused: its backup would be written among
// the kept old contents. Any other refusal is left to the file's turn.
void RefuseProtectedBeforeBackups(const HeldPaths& paths, const ProtectedFiles& protected_files) {
  const RunGuards guards = RunGuards::Gather(protected_files);
  for (std::size_t number = 0; number < paths.Count(); ++number) {
    StopIfInterrupted();
    try {
      (void)FindTextFile(std::string(paths.Entry(number)), guards);
    } catch (const EFOpenError& failure) {
      if (RefusedAsProtected(failure)) throw;
    }
  }
}

FileOutcome OutcomeOf(const FileAtHand& f) {
  FileOutcome outcome;
  outcome.path = f.path;
  outcome.replacements = f.replacements;
  outcome.line_breaks_changed = f.line_breaks_changed;
  outcome.line_breaks_changed_count = f.line_breaks_changed_count;
  outcome.content_changed = f.content_changed;
  return outcome;
}

// The file at hand's new content made, the observer told how far the read
// has come on the way. A large file is a long step: a signal stops it between
// two pieces, where the new content is not yet the file's (in place, the
// save puts the old content back first).
void ReplaceInFile(Run& run, FileAtHand& f) {
  TextSink* shown =
      run.request.mode == RunMode::DryRun ? run.observer.DryRunContent(f.path) : nullptr;
  ReplaceIn(
      f, run.steps, run.buffer,
      [&run](std::uint64_t read) {
        StopIfInterrupted();
        run.progress.bytes_read = run.read_before_file + read;
        run.observer.FileProgress(run.progress);
      },
      shown);
}

// A dry run's new content, made ahead by a worker that only counted it, for
// an observer that shows it: made once more, here, from the file still held.
void ShowDryRunContent(Run& run, const FileAtHand& f) {
  if (!f.streamed) return;
  TextSink* shown = run.observer.DryRunContent(f.path);
  if (!shown) return;
  ReplayNewContent(f, run.steps, run.buffer, *shown, [](std::uint64_t) { StopIfInterrupted(); });
}

// A real run's new content, for an observer that shows it: made once more,
// on this thread, from the old content, which stays the file's until it is
// put in place (the save checks that it is still the one loaded). Nothing
// of it is kept here, whatever the file's size; a signal stops it between
// two pieces, before anything of the file is written.
void ShowContentToBeSaved(Run& run, const FileAtHand& f) {
  if (!f.streamed || !f.content_changed) return;
  TextSink* shown = run.observer.ContentToBeSaved(f.path);
  if (!shown) return;
  ReplayNewContent(f, run.steps, run.buffer, *shown, [](std::uint64_t) { StopIfInterrupted(); });
}

// Files whose records one flush of the journal serves, at most, and how long
// the run waits for them to come ready: a flush costs the disk about as
// much as writing a small file, so a run that went file by file would pay
// for two files each.
constexpr std::size_t kFilesAFlush = 16;
constexpr std::chrono::microseconds kLongestWaitForAFlush{3000};

// One file: list -> load -> replace -> save, the observer told after each
// step. A file the worker made ready has had its steps taken already, and
// only the observer hears of them now, in the same order; the check that the
// file is still the one loaded is made here in either case, by PutInPlace.
void HandleFile(Run& run, FileAtHand& f, FilesAhead& ahead) {
  const bool whole = run.steps.flow == TextFlow::Whole;
  if (whole) run.observer.FileLoaded(f.path, f.loaded);
  if (!f.replaced) ReplaceInFile(run, f);
  else if (run.request.mode == RunMode::DryRun) ShowDryRunContent(run, f);
  if (whole) run.observer.TextReplaced(*f.result);
  run.observer.FileReplaced(OutcomeOf(f));
  if (run.request.mode == RunMode::DryRun) return;
  PrepareSaveOf(f, run.steps);
  // In place, the new content is written now, on this thread: through this
  // thread's buffer, never the worker's, which reads the next file meanwhile.
  if (f.streamed) f.streamed->ReadThrough(run.buffer);
  ShowContentToBeSaved(run, f);
  // The file's record waits for a flush: the files coming ready meanwhile
  // share it.
  if (f.save->WaitsForItsRecord()) ahead.WaitForReady(kFilesAFlush, kLongestWaitForAFlush);
  StopIfInterrupted();
  const std::uint64_t new_size = f.save->NewSize();
  PutInPlace(std::move(*f.save), run.flush);
  run.progress.bytes_written += new_size;
  run.observer.FileSaved(f.path);
}

// The file of entry `index`, made ready by a worker or else loaded now;
// null once the list has ended.
std::unique_ptr<FileAtHand> FileAtItsTurn(const Run& run, FilesAhead& ahead, std::size_t index,
                                          const RunGuards& guards) {
  const std::string* path = ahead.Path(index);
  if (!path) return nullptr;
  if (std::unique_ptr<FileAtHand> ready = ahead.Take(index)) return ready;
  auto f = std::make_unique<FileAtHand>();
  LoadInto(*f, *path, run.steps, guards);
  return f;
}

std::size_t WorkersFor(const RunRequest& request) {
  return request.workers > 0 ? request.workers : WorkersByDefault();
}

// The replacement pass, the paths read as it goes, the files after the one
// at hand made ready meanwhile (run/files_ahead.h).
void ReplaceInFiles(Run& run, PathSequence& paths, const RunGuards& guards) {
  // Each file made ready holds descriptors: as many as the open-file limit
  // spares, whatever the number of workers.
  FilesAhead::Limits limits;
  limits.files = SharesOfOpenFileLimit().files_ahead;
  limits.workers = std::min(WorkersFor(run.request), limits.files);
  const auto ahead = std::make_unique<FilesAhead>(paths, run.steps, limits, guards);
  run.progress.files_total = paths.Count();
  for (std::size_t i = 0;; ++i) {
    StopIfInterrupted();
    const std::unique_ptr<FileAtHand> f = FileAtItsTurn(run, *ahead, i, guards);
    if (!f) break;
    HandleFile(run, *f, *ahead);
    ahead->Done(i);
    run.read_before_file += static_cast<std::uint64_t>(f->loaded_size);
    run.progress.bytes_read = run.read_before_file;
    run.progress.files_done = i + 1;
    run.observer.FileDone(run.progress);
  }
}

// The whole list is read before the first file: for the backups, and for
// a list known at the start to be looked through for the files the run
// must never rewrite.
bool ListHeldWhole(const RunRequest& request, const ProtectedFiles& protected_files) {
  return (request.mode == RunMode::Rewrite && request.backups) ||
         (request.paths.Count().has_value() && protected_files.HasPatternFiles());
}

// Everything that changes files, with the signals that end a run held back
// to safe points: between two files, and between a save's two steps.
void ChangeFiles(Run& run) {
  HeldSignals signals;
  try {
    ProtectedFiles protected_files = run.request.protected_files;
    journal::AddKeepFolders(protected_files);
    std::optional<HeldPaths> whole_list;
    if (ListHeldWhole(run.request, protected_files)) {
      whole_list.emplace(run.request.paths);
      if (run.request.mode == RunMode::Rewrite && run.request.backups) {
        RefuseProtectedBeforeBackups(*whole_list, protected_files);
        MakeBackups(*whole_list, run.flush);
      } else {
        RefuseListedPatternFiles(*whole_list, protected_files);
      }
    }

    // Learnt once the backups are made: a run's own leftovers come only
    // from a failure, which ends it.
    const RunGuards guards = RunGuards::Gather(std::move(protected_files));
    if (whole_list) {
      HeldPathsInOrder again(*whole_list);
      ReplaceInFiles(run, again, guards);
    } else {
      ReplaceInFiles(run, run.request.paths, guards);
    }
  } catch (const RunInterrupted&) {
    // What the file at hand had made is gone; every file is old or new, and
    // the journal tells which are new.
    if (run.request.journal) run.request.journal->WritePending();
    signals.Deliver();
  }
}

// A failure of a run that goes all or nothing: the files it rewrote get
// their old content back first, and the failure is told with that.
[[noreturn]] void RollBackAfter(const RunRequest& request, PendingFlush& flush) {
  std::exception_ptr failure = std::current_exception();
  // What the run wrote must be on the disk before it is taken back.
  try {
    flush.FlushAll();
  } catch (const Exception&) {
  }
  UndoObserver quiet;
  const UndoTotals totals = RollBack(*request.journal, quiet, WorkersFor(request));
  throw RunRolledBack(failure, totals.restored, totals.refused);
}

// The run's end: a finished run promises the files are on the disk, and
// only then does its journal say it finished.
void FinishRun(Run& run) {
  run.flush.FlushAll();
  if (run.request.journal) run.request.journal->End(journal::RunEnd::Finished);
}

void RunWhole(const RunRequest& request, RunObserver& observer) {
  Run run(request, observer);
  const bool rolls_back = request.all_or_nothing && request.journal && request.mode == RunMode::Rewrite;
  // Until the run has said it finished, a failure of a run going all or
  // nothing takes back what it rewrote: running out of memory too, and the
  // failure of the last flush or of the journal's last records.
  try {
    OutOfMemoryAsFailure([&] {
      ChangeFiles(run);
      if (request.mode == RunMode::Rewrite) FinishRun(run);
    });
  } catch (const Exception&) {
    if (!rolls_back) throw;
    RollBackAfter(request, run.flush);
  }
  if (request.mode == RunMode::DryRun) return;
  observer.RunFinished();
}

}  // namespace

void RunBatchReplacement(const RunRequest& request, RunObserver& observer) {
  OutOfMemoryAsFailure([&] { RunWhole(request, observer); });
}

}  // namespace okikae
