#include "cli/command.h"

#include <memory>

#include "cli/input_files.h"
#include "cli/path_list_reader.h"
#include "cli/typed_pattern.h"
#include "run/batch_run.h"
#include "failures/failures.h"
#include "text/locale_posix.h"
#include "text/process_text_model.h"

namespace okikae::cli {

namespace {

// A pattern file's bytes are the text's bytes; a typed text is in the
// terminal's code set and is converted when the run chose another code page.
std::string PatternText(const PatternSource& pattern, char text_option, char file_option,
                        const std::optional<unsigned>& run_code_page) {
  if (pattern.kind == PatternSource::Kind::File) return ReadPatternFile(pattern.value, file_option);
  if (!run_code_page) return pattern.value;
  return TypedPatternInCodePage(pattern.value, text_option, TerminalCodePage(), *run_code_page);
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

}  // namespace

CommandTexts PrepareCommand(const Options& options) {
  PosixLocale locale(options.code_page);
  InitTextModel(locale);

  Text search = Pattern(PatternText(options.search, 's', 'S', options.code_page));
  Text replacement = Pattern(PatternText(options.replacement, 'r', 'R', options.code_page));
  return {std::move(search), std::move(replacement)};
}

void RunCommand(const Options& options, RunObserver& observer) {
  CommandTexts texts = PrepareCommand(options);
  const std::unique_ptr<PathSequence> paths = ListedPaths(options);
  const RunRequest request{*paths,
                           std::move(texts.search),
                           std::move(texts.replacement),
                           options.backup,
                           options.dry_run ? RunMode::DryRun : RunMode::Rewrite,
                           ProcessTextModel(),
                           TextFlow::Streamed};
  RunBatchReplacement(request, observer);
}

}  // namespace okikae::cli
