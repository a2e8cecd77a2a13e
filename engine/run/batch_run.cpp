#include "run/batch_run.h"

#include <memory>
#include <string>
#include <vector>

#include "files/backup.h"
#include "files/backup_overlap.h"
#include "files/descriptor_shares.h"
#include "failures/failures.h"
#include "run/file_at_hand.h"
#include "run/files_ahead.h"
#include "run/interruption.h"
#include "files/pending_flush.h"

namespace okikae {

namespace {

// The request and where the run stands, for the steps below.
struct Run {
  const RunRequest& request;
  RunObserver& observer;
  PendingFlush flush;
  RunProgress progress;
};

// Every listed path. The backups, the check that none takes a listed file's
// place, and the worker that runs ahead all need the whole list.
std::vector<std::string> AllPaths(PathSequence& paths) {
  std::vector<std::string> all;
  while (std::optional<std::string> path = paths.Next()) all.push_back(std::move(*path));
  return all;
}

// Every backup is made before the first file is rewritten, and none of
// them may take the place of a listed file.
void MakeBackups(const std::vector<std::string>& paths, PendingFlush& flush) {
  RefuseOverlappingBackups(paths);
  for (const std::string& path : paths) {
    StopIfInterrupted();
    CopyToBackup(path, BackupPathOf(path), flush);
  }
}

FileOutcome OutcomeOf(const FileAtHand& f) {
  FileOutcome outcome;
  outcome.path = f.path;
  outcome.replacements = f.replacements;
  // Loading only ever lengthens a text (a lone LF or CR becomes CR LF), so a
  // loaded text of another size than the file had its line breaks changed.
  outcome.line_breaks_changed = static_cast<std::uint64_t>(f.loaded_size) != f.loaded.size();
  outcome.content_changed = outcome.line_breaks_changed || *f.result != f.loaded;
  return outcome;
}

// One file: list -> load -> replace -> save, the observer told after each
// step. A file the worker made ready has had its steps taken already, and
// only the observer hears of them now, in the same order; the check that the
// file is still the one loaded is made here in either case, by PutInPlace.
void HandleFile(Run& run, FileAtHand& f) {
  run.observer.FileLoaded(f.path, f.loaded);
  if (!f.result) {
    ReplaceIn(f, run.request.text_model, run.request.search, run.request.replacement);
  }
  run.observer.FileReplaced(OutcomeOf(f), *f.result);
  if (run.request.mode == RunMode::DryRun) return;
  if (!f.save) PrepareSaveOf(f);
  StopIfInterrupted();
  PutInPlace(std::move(*f.save), run.flush);
  run.progress.bytes_written += f.result->size();
  run.observer.FileSaved(f.path);
}

// The file at `path`, made ready by the worker or else loaded now.
std::unique_ptr<FileAtHand> FileAtItsTurn(const Run& run, FilesAhead* ahead, std::size_t index,
                                          const std::string& path, const RunGuards& guards) {
  if (ahead) {
    if (std::unique_ptr<FileAtHand> ready = ahead->Take(index)) return ready;
  }
  auto f = std::make_unique<FileAtHand>();
  LoadInto(*f, path, run.request.text_model, guards);
  return f;
}

// The replacement pass. In a real run the files after the one at hand are
// made ready meanwhile (run/files_ahead.h); a dry run writes nothing, so
// there is nothing to overlap.
void ReplaceInFiles(Run& run, const std::vector<std::string>& paths, const RunGuards& guards) {
  std::unique_ptr<FilesAhead> ahead;
  if (run.request.mode == RunMode::Rewrite) {
    // Each ready file holds descriptors: as many as the open-file limit spares.
    FilesAhead::Limits limits;
    limits.files = SharesOfOpenFileLimit().files_ahead;
    const FilesAhead::Texts texts{run.request.search, run.request.replacement,
                                  run.request.text_model};
    ahead = std::make_unique<FilesAhead>(paths, texts, limits, guards);
  }
  run.progress.files_total = paths.size();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    StopIfInterrupted();
    HandleFile(run, *FileAtItsTurn(run, ahead.get(), i, paths[i], guards));
    if (ahead) ahead->Done(i);
    run.progress.files_done = i + 1;
    run.observer.FileDone(run.progress);
  }
}

// Everything that changes files, with the signals that end a run held back
// to safe points: between two files, and between a save's two steps.
void ChangeFiles(Run& run) {
  HeldSignals held;
  try {
    const std::vector<std::string> paths = AllPaths(run.request.paths);
    if (run.request.mode == RunMode::Rewrite && run.request.backups) MakeBackups(paths, run.flush);

    // Learnt once the backups are made: a run's own leftovers come only
    // from a failure, which ends it.
    const RunGuards guards = RunGuards::Gather();
    ReplaceInFiles(run, paths, guards);
  } catch (const RunInterrupted&) {
    // What the file at hand had made is gone; every file is old or new.
    held.Deliver();
  }
}

void RunWhole(const RunRequest& request, RunObserver& observer) {
  Run run{request, observer, {}, {}};
  ChangeFiles(run);
  if (request.mode == RunMode::DryRun) return;
  // A finished run promises the files are on disk.
  run.flush.FlushAll();
  observer.RunFinished();
}

}  // namespace

void RunBatchReplacement(const RunRequest& request, RunObserver& observer) {
  OutOfMemoryAsFailure([&] { RunWhole(request, observer); });
}

}  // namespace okikae
