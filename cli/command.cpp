#include "cli/command.h"

#include "cli/input_files.h"
#include "cli/typed_pattern.h"
#include "cli/window_standins.h"
#include "text/locale_posix.h"
#include "files/text_box.h"
#include "text/text_model.h"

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

std::vector<std::string> ListedPaths(const Options& options) {
  if (options.files_from) return ReadPathList(*options.files_from, options.null_separated);
  return options.paths;
}

}  // namespace

void RunCommand(const Options& options, RunProgress* progress, RunReport* report) {
  PosixLocale locale(options.code_page);
  InitTextModel(locale);

  TextBox search_box, replacement_box, before_box, after_box;
  FillPatternBox(search_box, PatternText(options.search, 's', 'S', options.code_page));
  FillPatternBox(replacement_box, PatternText(options.replacement, 'r', 'R', options.code_page));

  FixedBackupSwitch backup_switch(options.backup);
  PathList file_list(ListedPaths(options));
  SilentCompletionBox completion_box;
  RunWindow window{backup_switch, file_list,  search_box,     replacement_box,
                   before_box,    after_box,  completion_box, progress, report};
  RunBatchReplacement(window, options.dry_run ? RunMode::DryRun : RunMode::Rewrite);
}

}  // namespace okikae::cli
