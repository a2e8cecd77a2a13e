#include "run/batch_run.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "files/backup.h"
#include "files/backup_overlap.h"
#include "files/descriptor_shares.h"
#include "failures/failures.h"
#include "run/files_ahead.h"
#include "run/interruption.h"
#include "files/pending_flush.h"
#include "text/replace_rule.h"
#include "files/text_load.h"
#include "files/text_save.h"

namespace okikae {

namespace {

// Every backup is made before the first file is rewritten, and none of
// them may take the place of a listed file.
void MakeBackups(const FileList& list, PendingFlush& flush) {
  const std::size_t count = list.Count();
  std::vector<std::string> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) entries.push_back(list.EntryAt(i));
  RefuseOverlappingBackups(entries);
  for (const std::string& path : entries) {
    StopIfInterrupted();
    CopyToBackup(path, BackupPathOf(path), flush);
  }
}

// The after box takes the result only when it differs, and must take it
// whole: a result it cannot hold never reaches the file.
void PutResult(TextBox& after_box, Text result) {
  if (after_box.WholeText() == result) return;
  if (!after_box.SetText(std::move(result))) throw EBoxCapacityError();
}

void Report(RunWindow& w, const std::string& path, off_t loaded_size, std::size_t replacements) {
  FileOutcome outcome;
  outcome.path = path;
  outcome.replacements = replacements;
  // Loading only ever lengthens a text (a lone LF or CR becomes CR LF), so a
  // loaded text of another size than the file had its line breaks changed.
  outcome.line_breaks_changed =
      static_cast<std::uint64_t>(loaded_size) != w.before_box.WholeText().size();
  outcome.content_changed =
      outcome.line_breaks_changed || w.after_box.WholeText() != w.before_box.WholeText();
  w.report->FileReplaced(outcome);
}

// One file: list -> load -> replace -> save. The load hands the file it read
// on to the save, which writes that file or none. Returns the bytes saved.
std::size_t ReplaceInFile(RunWindow& w, const std::string& path, RunMode mode,
                          const RunGuards& guards, PendingFlush& flush) {
  LoadedFile file = LoadTextFile(path, w.before_box, guards);

  w.search_box.SelectAll();
  w.replacement_box.SelectAll();
  const Text replacement = w.replacement_box.SelectedText();
  const Text search = w.search_box.SelectedText();

  std::size_t replacements = 0;
  PutResult(w.after_box, ReplaceAllText(w.before_box.WholeText(), search, replacement,
                                        &replacements));
  if (w.report) Report(w, file.path, file.seen.st_size, replacements);
  std::size_t saved = 0;
  if (mode == RunMode::Rewrite) {
    PreparedSave save = PrepareSave(std::move(file), w.after_box.WholeText());
    StopIfInterrupted();
    PutInPlace(std::move(save), flush);
    saved = w.after_box.WholeText().size();
  }

  w.before_box.Clear();
  w.after_box.Clear();
  return saved;
}

// A file the worker made ready, shown in the boxes, reported and put in
// place as ReplaceInFile would: the boxes see the same texts in the same
// order. The check that the file is still the one loaded is made here, by
// PutInPlace.
std::size_t PutReadyFile(RunWindow& w, const std::string& path, ReadyFile& ready,
                         PendingFlush& flush) {
  {
    const RedrawOff redraw_off(w.before_box);
    if (w.before_box.WholeText() != ready.loaded && !w.before_box.SetText(std::move(ready.loaded)))
      throw EBoxCapacityError();
  }
  w.search_box.SelectAll();
  w.replacement_box.SelectAll();
  // The prepared save may write `ready.result` itself: the box takes a copy.
  PutResult(w.after_box, Text(ready.result));
  if (w.report) Report(w, path, ready.loaded_size, ready.replacements);
  StopIfInterrupted();
  PutInPlace(std::move(*ready.save), flush);
  const std::size_t saved = w.after_box.WholeText().size();

  w.before_box.Clear();
  w.after_box.Clear();
  return saved;
}

std::vector<std::string> Entries(const FileList& list) {
  std::vector<std::string> paths;
  const std::size_t count = list.Count();
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) paths.push_back(list.EntryAt(i));
  return paths;
}

// The replacement pass, with the files after the one at hand made ready
// meanwhile (run/files_ahead.h).
void ReplaceInFilesAhead(RunWindow& w, const RunGuards& guards, PendingFlush& flush) {
  const std::vector<std::string> paths = Entries(w.file_list);
  const std::size_t count = paths.size();
  // Each ready file holds descriptors: as many as the open-file limit spares.
  FilesAhead::Limits limits;
  limits.files = SharesOfOpenFileLimit().files_ahead;
  FilesAhead ahead(paths,
                   {w.search_box.WholeText(), w.replacement_box.WholeText(),
                    w.before_box.Capacity(), w.after_box.Capacity()},
                   limits, guards);
  std::uint64_t bytes_written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    StopIfInterrupted();
    const std::unique_ptr<ReadyFile> ready = ahead.Take(i);
    bytes_written += ready ? PutReadyFile(w, paths[i], *ready, flush)
                           : ReplaceInFile(w, paths[i], RunMode::Rewrite, guards, flush);
    ahead.Done(i);
    if (w.progress) w.progress->FileDone(i + 1, count, bytes_written);
  }
}

// A dry run writes nothing, so there is nothing to overlap.
void ReplaceInFilesOneByOne(RunWindow& w, RunMode mode, const RunGuards& guards,
                            PendingFlush& flush) {
  const std::size_t count = w.file_list.Count();
  std::uint64_t bytes_written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    StopIfInterrupted();
    bytes_written += ReplaceInFile(w, w.file_list.EntryAt(i), mode, guards, flush);
    if (w.progress) w.progress->FileDone(i + 1, count, bytes_written);
  }
}

// Everything that changes files, with the signals that end a run held back
// to safe points: between two files, and between a save's two steps.
void ChangeFiles(RunWindow& w, RunMode mode, PendingFlush& flush) {
  HeldSignals held;
  try {
    if (mode == RunMode::Rewrite && w.backup_switch.IsChecked()) MakeBackups(w.file_list, flush);

    // Learnt once the backups are made: a run's own leftovers come only
    // from a failure, which ends it.
    const RunGuards guards = RunGuards::Gather();
    if (mode == RunMode::Rewrite)
      ReplaceInFilesAhead(w, guards, flush);
    else
      ReplaceInFilesOneByOne(w, mode, guards, flush);
  } catch (const RunInterrupted&) {
    // What the file at hand had made is gone; every file is old or new.
    held.Deliver();
  }
}

void Run(RunWindow& w, RunMode mode) {
  PendingFlush flush;
  ChangeFiles(w, mode, flush);
  if (mode == RunMode::DryRun) return;
  // "Finished!" promises the files are on disk.
  flush.FlushAll();
  w.completion_box.Show("Finished!");
}

}  // namespace

void RunBatchReplacement(RunWindow& window, RunMode mode) {
  OutOfMemoryAsFailure([&] { Run(window, mode); });
}

}  // namespace okikae
