/*
 * Adds up the outcome of each file a run replaces and, when asked for the total, writes the sums
 * as one line.
 */
#include "cli/run_summary.h"

#include "messages/run_texts.h"
#include "messages/shell_quote.h"

namespace okikae::cli {

namespace texts = messages::texts;

std::string FileLine(const FileOutcome& outcome) {
  std::string line = messages::ShellQuote(outcome.path) + ": " + texts::Replacements(outcome.replacements);
  if (outcome.line_breaks_changed) line += ", " + texts::LineBreaksWouldChange();
  return line + "\n";
}

void RunSummary::FileReplaced(const FileOutcome& outcome) {
  ++files_;
  replacements_ += outcome.replacements;
  if (outcome.line_breaks_changed) ++line_breaks_changed_;
  // Replacing foo by foo counts replacements yet leaves the content as it was, so such a file is
  // in the totals but not among the changed.
  if (!outcome.content_changed) return;
  ++changed_;
  if (dry_run_) sink_(FileLine(outcome));
}

void RunSummary::PrintTotal() {
  sink_(texts::FilesChanged(dry_run_, changed_, files_) + ": " + texts::Replacements(replacements_) + ", " +
        texts::LineBreaksChangedIn(dry_run_, line_breaks_changed_) + "\n");
}

}  // namespace okikae::cli
