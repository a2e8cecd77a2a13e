#include "cli/command.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/input_files.h"
#include "cli/journal_end.h"
#include "cli/kept_runs.h"
#include "cli/undo_settings.h"
#include "journal/run_journal.h"
#include "journal/run_lifecycle.h"
#include "cli/progress_line.h"
#include "messages/kept_run_texts.h"
#include "messages/failure_text.h"
#include "cli/path_list_reader.h"
#include "cli/typed_pattern.h"
#include "run/batch_run.h"
#include "run/undo_run.h"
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
    RollbackNote note;
    return BeginAfterRollbacks(header, settings.journal, note);
  } catch (const Exception& failure) {
    // Without a state folder to keep it in (no home, another user's), a run
    // goes on as it always did, only it cannot be undone; a run that is to
    // go all or nothing cannot go at all. Either is said in the words of
    // the runs folder, not of a file's save.
    if (options.all_or_nothing) {
      throw std::runtime_error(RunsFolderFailure(messages::texts::CannotGoAllOrNothing(), failure));
    }
    const std::string told = RunsFolderFailure(messages::texts::CannotKeepRun(), failure);
    WriteToStandardError("okikae-cli: " + told + "\n");
    return nullptr;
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

void RunCommand(const Options& options, RunObserver& observer, std::vector<std::string>& notes) {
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
                           std::move(texts.pattern_files),
                           options.jobs};
  try {
    RunBatchReplacement(request, observer);
  } catch (const RunRolledBack&) {
    // Its journal says so already.
    if (kept) notes = CloseJournal(std::move(kept), journal::RunEnd::Failed, settings);
    throw;
  } catch (...) {
    if (kept) {
      journal::EndFailed(*kept);
      notes = CloseJournal(std::move(kept), journal::RunEnd::Failed, settings);
    }
    throw;
  }
  if (kept) notes = CloseJournal(std::move(kept), journal::RunEnd::Finished, settings);
}

}  // namespace okikae::cli
