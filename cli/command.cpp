#include "cli/command.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/input_files.h"
#include "cli/kept_runs.h"
#include "cli/undo_settings.h"
#include "journal/run_journal.h"
#include "journal/runs_folder.h"
#include "cli/progress_line.h"
#include "messages/catalogue.h"
#include "messages/failure_text.h"
#include "messages/shell_quote.h"
#include "cli/path_list_reader.h"
#include "cli/typed_pattern.h"
#include "run/batch_run.h"
#include "failures/failures.h"
#include "text/locale_posix.h"
#include "text/process_text_model.h"

namespace okikae::cli {

namespace {

// A pattern file's bytes are the text's bytes; a typed text is in the
// terminal's code set, converted when the run chose another code page, with
// its line breaks made CR LF as the window makes those typed into its boxes.
// The file read is noted in `read_from`, with the text's role.
std::string PatternText(const PatternSource& pattern, char text_option, char file_option,
                        const std::optional<unsigned>& run_code_page, ProtectedFiles& read_from,
                        PatternRole role) {
  if (pattern.kind == PatternSource::Kind::File) {
    struct stat seen {};
    std::string text = ReadPatternFile(pattern.value, file_option, &seen);
    read_from.AddPatternFile(InodeOf(seen), role);
    return text;
  }
  return TypedPattern(pattern.value, text_option, run_code_page, ProcessTextModel());
}

// A list is read as the run goes; operands are in memory already.
std::unique_ptr<PathSequence> ListedPaths(const Options& options) {
  if (options.files_from)
    return std::make_unique<PathListReader>(*options.files_from, options.null_separated);
  return std::make_unique<PathsInOrder>(options.paths);
}

// A pattern is held whole, as any text of a run is.
Text Pattern(Text text) {
  if (text.size() > kLargestText) throw ETextTooLargeError();
  return text;
}

// What a failure of the runs folder keeps from being done with it
// (`what_in`: %s the folder, then the reason), said in its words, not in
// those of a file's save. Without a state folder there is no folder to name.
std::string RunsFolderFailure(const char* what_in, const char* what_alone,
                              const Exception& failure) {
  using messages::Format;
  using messages::Tr;
  const std::string why = messages::FailureReason(failure);
  if (failure.Reason() == Why::NoStateFolder) return Format(Tr(what_alone), {why});
  return Format(Tr(what_in), {messages::ShellQuote(journal::RunsFolderPath()), why});
}

// The journal of a real run, unless the user keeps none; --all-or-nothing
// needs one whatever the settings say.
std::unique_ptr<journal::RunJournal> BeginJournal(const Options& options, const CommandTexts& texts,
                                                  const UndoSettings& settings) {
  if (options.dry_run || options.no_undo || (!settings.undo && !options.all_or_nothing)) return nullptr;
  journal::RunHeader header;
  header.search = texts.search;
  header.replacement = texts.replacement;
  header.all_or_nothing = options.all_or_nothing;
  try {
    FinishInterruptedRollbacksSaying();
    return journal::RunJournal::Begin(header, settings.journal);
  } catch (const Exception& failure) {
    // Without a state folder to keep it in (no home, another user's), a run
    // goes on as it always did, only it cannot be undone; a run that is to
    // go all or nothing cannot go at all.
    if (options.all_or_nothing) throw;
    const std::string told =
        RunsFolderFailure(messages::Msgid("cannot keep this run for --undo in %s: %s"),
                          messages::Msgid("cannot keep this run for --undo: %s"), failure);
    WriteToStandardError("okikae-cli: " + told + "\n");
    return nullptr;
  }
}

std::string NotKeptNote(const journal::JournalFile& file) {
  using messages::Format;
  using messages::Tr;
  const std::string path = messages::ShellQuote(file.path);
  if (file.not_kept_why == journal::kTooLarge)
    return Format(Tr("file %s cannot be undone: it is larger than the copy limit"), {path});
  if (file.not_kept_why == journal::kBelowFloor)
    return Format(Tr("file %s cannot be undone: keeping its old content would take its file "
                     "system below the free-space floor"),
                  {path});
  return Format(Tr("file %s cannot be undone: its old content could not be kept"), {path});
}

// A run that saved nothing leaves no entry; the others are kept, the oldest
// pruned beyond the settings' limits. Pruning comes after the run said it
// finished: its failure takes nothing back and is no failure of the run, only
// told, and a later run prunes again. `goes`: the run's own entry goes.
std::optional<std::string> PruneKeptRuns(const std::string& id, bool goes,
                                         const UndoSettings& settings) {
  try {
    const UniqueFd runs = journal::OpenRunsFolder();
    if (goes && !journal::RemoveEntry(runs.Get(), id)) {
      return messages::Format(messages::Tr("cannot remove run %s from %s: %s"),
                              {id, messages::ShellQuote(journal::RunsFolderPath()),
                               std::strerror(errno)});
    }
    if (!goes) (void)journal::PruneRuns(runs.Get(), settings.journal, id);
    if (journal::AnyPruned(runs.Get())) RemovePrunedInBackground();
  } catch (const Exception& failure) {
    return RunsFolderFailure(messages::Msgid("cannot prune the kept runs in %s: %s"),
                             messages::Msgid("cannot prune the kept runs: %s"), failure);
  }
  return std::nullopt;
}

// What the user is told once the run's journal has ended (the run did): the
// files that cannot be undone, and a pruning that failed. The journal is
// closed first, and its lock given back: the run is over.
std::vector<std::string> CloseJournal(std::unique_ptr<journal::RunJournal> kept,
                                      const UndoSettings& settings) {
  std::vector<std::string> notes;
  for (const journal::JournalFile& file : kept->NotKept()) notes.push_back(NotKeptNote(file));
  if (kept->NotKeptCount() > notes.size()) {
    notes.push_back(messages::Format(messages::Tr("and %s more files cannot be undone"),
                                     {std::to_string(kept->NotKeptCount() - notes.size())}));
  }
  const std::string id = kept->Id();
  // A run kept only to go all or nothing, by a user who keeps no runs,
  // goes once it is done.
  const bool goes = kept->SavedCount() == 0 || !settings.undo;
  kept.reset();
  if (std::optional<std::string> failed = PruneKeptRuns(id, goes, settings)) {
    notes.push_back(std::move(*failed));
  }
  return notes;
}

// The journal of a run that failed says so; one that holds no file at all
// goes, as that of a run that saved none does, rather than take the place
// of a kept run.
void EndFailedRun(journal::RunJournal& kept) {
  try {
    kept.End("failed");
  } catch (const Exception&) {
    // The run's own failure is the one to tell.
  }
  try {
    if (kept.SavedCount() == 0 && kept.ReadBack().files.empty()) {
      (void)journal::RemoveEntry(journal::OpenRunsFolder().Get(), kept.Id());
    }
  } catch (const Exception&) {
    // An entry that stays tells the same failure.
  }
}

}  // namespace

CommandTexts PrepareCommand(const Options& options) {
  PosixLocale locale(options.code_page);
  InitTextModel(locale);

  ProtectedFiles read_from;
  Text search = Pattern(
      PatternText(options.search, 's', 'S', options.code_page, read_from, PatternRole::Search));
  Text replacement = Pattern(PatternText(options.replacement, 'r', 'R', options.code_page,
                                         read_from, PatternRole::Replacement));
  return {std::move(search), std::move(replacement), std::move(read_from)};
}

std::vector<std::string> RunCommand(const Options& options, RunObserver& observer) {
  CommandTexts texts = PrepareCommand(options);
  const UndoSettings settings = ReadUndoSettings();
  std::unique_ptr<journal::RunJournal> kept = BeginJournal(options, texts, settings);
  const std::unique_ptr<PathSequence> paths = ListedPaths(options);
  const RunRequest request{*paths,
                           std::move(texts.search),
                           std::move(texts.replacement),
                           options.backup,
                           options.dry_run ? RunMode::DryRun : RunMode::Rewrite,
                           ProcessTextModel(),
                           TextFlow::Streamed,
                           kept.get(),
                           options.all_or_nothing,
                           std::move(texts.pattern_files)};
  try {
    RunBatchReplacement(request, observer);
  } catch (const RunRolledBack&) {
    throw;  // its journal says so already
  } catch (...) {
    if (kept) EndFailedRun(*kept);
    throw;
  }
  if (!kept) return {};
  return CloseJournal(std::move(kept), settings);
}

}  // namespace okikae::cli
