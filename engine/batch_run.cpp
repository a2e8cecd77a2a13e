#include "engine/batch_run.h"

#include <sys/stat.h>

#include <new>
#include <string>
#include <vector>

#include "engine/backup.h"
#include "engine/backup_overlap.h"
#include "engine/failures.h"
#include "engine/interruption.h"
#include "engine/pending_flush.h"
#include "engine/replace_rule.h"
#include "engine/text_load.h"
#include "engine/text_save.h"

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

void Report(RunWindow& w, const LoadedFile& file, std::size_t replacements) {
  FileOutcome outcome;
  outcome.path = file.path;
  outcome.replacements = replacements;
  // Loading only ever lengthens a text (a lone LF or CR becomes CR LF), so a
  // loaded text of another size than the file had its line breaks changed.
  outcome.line_breaks_changed =
      static_cast<std::uint64_t>(file.seen.st_size) != w.before_box.WholeText().size();
  outcome.content_changed =
      outcome.line_breaks_changed || w.after_box.WholeText() != w.before_box.WholeText();
  w.report->FileReplaced(outcome);
}

// One file: list -> load -> replace -> save. The load hands the file it read
// on to the save, which writes that file or none. Returns the bytes saved.
std::size_t ReplaceInFile(RunWindow& w, const std::string& path, RunMode mode,
                          PendingFlush& flush) {
  LoadedFile file = LoadTextFile(path, w.before_box);

  w.search_box.SelectAll();
  w.replacement_box.SelectAll();
  const Text replacement = w.replacement_box.SelectedText();
  const Text search = w.search_box.SelectedText();

  std::size_t replacements = 0;
  PutResult(w.after_box, ReplaceAllText(w.before_box.WholeText(), search, replacement,
                                        &replacements));
  if (w.report) Report(w, file, replacements);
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

// Everything that changes files, with the signals that end a run held back
// to safe points: between two files, and between a save's two steps.
void ChangeFiles(RunWindow& w, RunMode mode, PendingFlush& flush) {
  HeldSignals held;
  try {
    if (mode == RunMode::Rewrite && w.backup_switch.IsChecked()) MakeBackups(w.file_list, flush);

    const std::size_t count = w.file_list.Count();
    std::uint64_t bytes_written = 0;
    for (std::size_t i = 0; i < count; ++i) {
      StopIfInterrupted();
      const std::string path = w.file_list.EntryAt(i);
      bytes_written += ReplaceInFile(w, path, mode, flush);
      if (w.progress) w.progress->FileDone(i + 1, count, bytes_written);
    }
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
  try {
    Run(window, mode);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

}  // namespace okikae
