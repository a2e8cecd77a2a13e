/*
 * Adds up the outcomes of a run's files and words the result for the user. Each outcome raises the
 * running counts, and in a dry run a changed file's line goes to the sink at once. The total is
 * worded from those counts, so it has to come after the last outcome.
 */
#include "cli/run_summary.h"

#include "messages/catalogue.h"
#include "messages/shell_quote.h"

namespace okikae::cli {

namespace {

using messages::Format;
using messages::Tr;
using messages::TrPlural;

std::string Replacements(std::size_t count) {
  return Format(TrPlural("%s replacement", "%s replacements", count), {std::to_string(count)});
}

}  // namespace

std::string FileLine(const FileOutcome& outcome) {
  std::string line = messages::ShellQuote(outcome.path) + ": " + Replacements(outcome.replacements);
  if (outcome.line_breaks_changed) line += std::string(", ") + Tr("line breaks would be made CR LF");
  return line + "\n";
}

// Replacements and line breaks are counted before the early return: replacing "a" by "a" in "aXa"
// adds 2 replacements but no changed file.
void RunSummary::FileReplaced(const FileOutcome& outcome) {
  ++files_;
  replacements_ += outcome.replacements;
  if (outcome.line_breaks_changed) ++line_breaks_changed_;
  if (!outcome.content_changed) return;
  ++changed_;
  if (dry_run_) sink_(FileLine(outcome));
}

void RunSummary::PrintTotal() {
  // The plural follows the files seen, not those changed: 1 changed of 4 reads "1 of 4 files".
  const char* files = dry_run_
                          ? TrPlural("%s of %s file would change", "%s of %s files would change", files_)
                          : TrPlural("%s of %s file changed", "%s of %s files changed", files_);
  const char* breaks =
      dry_run_ ? TrPlural("line breaks would be made CR LF in %s file",
                          "line breaks would be made CR LF in %s files", line_breaks_changed_)
               : TrPlural("line breaks made CR LF in %s file", "line breaks made CR LF in %s files",
                          line_breaks_changed_);
  sink_(Format(files, {std::to_string(changed_), std::to_string(files_)}) + ": " +
        Replacements(replacements_) + ", " +
        Format(breaks, {std::to_string(line_breaks_changed_)}) + "\n");
}

}  // namespace okikae::cli
