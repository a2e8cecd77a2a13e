#include "cli/command.h"

#include "cli/input_files.h"
#include "cli/window_standins.h"
#include "engine/locale_posix.h"
#include "engine/text_box.h"
#include "engine/text_model.h"

namespace okikae::cli {

namespace {

std::string PatternText(const PatternSource& pattern, char file_option) {
  if (pattern.kind == PatternSource::Kind::File) return ReadPatternFile(pattern.value, file_option);
  return pattern.value;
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
  FillPatternBox(search_box, PatternText(options.search, 'S'));
  FillPatternBox(replacement_box, PatternText(options.replacement, 'R'));

  FixedBackupSwitch backup_switch(options.backup);
  PathList file_list(ListedPaths(options));
  SilentCompletionBox completion_box;
  RunWindow window{backup_switch, file_list,  search_box,     replacement_box,
                   before_box,    after_box,  completion_box, progress, report};
  RunBatchReplacement(window, options.dry_run ? RunMode::DryRun : RunMode::Rewrite);
}

}  // namespace okikae::cli
