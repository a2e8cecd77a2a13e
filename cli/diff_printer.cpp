/*
 * Prints the changes of one file at a time as a unified diff, through the sink. Begin hands out a
 * fresh DiffHunks to take the new content, which calls back into PrintHunk with its hunks; End
 * finishes it and adds a line when line breaks were changed. The path and the header flag belong
 * to the file at hand, so its content must come between Begin and End.
 */
#include "cli/diff_printer.h"

#include "charsets/code_page_charsets.h"
#include "messages/run_texts.h"
#include "messages/shell_quote.h"
#include "text/process_text_model.h"

namespace okikae::cli {

namespace {


// The terminal's colours (SGR): a removed line red, an added one green, the
// stretch a replacement stands on in reverse video within it.
constexpr const char* kBold = "\033[1m";
constexpr const char* kCyan = "\033[36m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kReverse = "\033[7m";
constexpr const char* kNotReverse = "\033[27m";
constexpr const char* kReset = "\033[m";

// With a start of 5, a count of 0 gives 4,0, a count of 1 gives 5 and a count of 3 gives 5,3. The
// start must be at least 1, as the subtraction is unsigned.
std::string Range(std::uint64_t start, std::uint64_t count) {
  // As diff -u: an empty range names the line before it.
  if (count == 0) return std::to_string(start - 1) + ",0";
  if (count == 1) return std::to_string(start);
  return std::to_string(start) + "," + std::to_string(count);
}

char Prefix(HunkLine::Kind kind) {
  switch (kind) {
    case HunkLine::Kind::Old: return '-';
    case HunkLine::Kind::New: return '+';
    case HunkLine::Kind::Context: break;
  }
  return ' ';
}

}  // namespace

DiffPrinter::DiffPrinter(bool dry_run, unsigned run_code_page, unsigned terminal_code_page,
                         bool colour, Sink sink)
    : dry_run_(dry_run), terminal_(run_code_page, terminal_code_page), colour_(colour),
      utf8_(charsets::CharsetNameOfCodePage(run_code_page) == "UTF-8"), sink_(std::move(sink)) {}

TextSink& DiffPrinter::Begin(const std::string& path) {
  path_ = path;
  header_printed_ = false;
  // The reference returned holds until End or the next Begin. The callback keeps this, so the
  // printer must not move while hunks_ is set.
  return hunks_.emplace(CharacterRule{ProcessTextModel(), utf8_},
                        [this](const Hunk& hunk) { PrintHunk(hunk); });
}

void DiffPrinter::End(const FileOutcome& outcome) {
  // Finish may still print a hunk, so it comes before the reset and before the line about line
  // breaks.
  if (hunks_) hunks_->Finish();
  hunks_.reset();
  if (outcome.line_breaks_changed) {
    // A file whose only change is its line breaks may have had no hunk, and so no header yet.
    PrintHeader();
    const std::uint64_t count = outcome.line_breaks_changed_count;
    sink_((dry_run_ ? messages::texts::LineBreaksWouldBeMade(count)
                    : messages::texts::LineBreaksMade(count)) + "\n");
  }
}

void DiffPrinter::PrintHeader() {
  // Printed with the first thing there is to show, so a file without changes prints nothing.
  if (header_printed_) return;
  header_printed_ = true;
  const std::string name = messages::ShellQuote(path_);
  if (colour_) sink_(std::string(kBold) + "--- " + name + kReset + "\n" + kBold + "+++ " + name + kReset + "\n");
  else sink_("--- " + name + "\n+++ " + name + "\n");
}

void DiffPrinter::PrintHunk(const Hunk& hunk) {
  PrintHeader();
  std::string text = "@@ -" + Range(hunk.old_start, hunk.old_count) + " +" +
                     Range(hunk.new_start, hunk.new_count) + " @@";
  if (colour_) text = kCyan + text + kReset;
  text += "\n";
  for (const HunkLine& line : hunk.lines) text += Line(line);
  sink_(text);
}

std::string DiffPrinter::Line(const HunkLine& line) const {
  std::string text(1, Prefix(line.kind));
  if (line.lines_left_out > 0) {
    text += messages::texts::LinesNotShown(line.lines_left_out);
  } else {
    for (const DiffLine::Part& part : line.line.Parts()) text += PartShown(part, line.kind);
    if (line.line.BytesLeftOut() > 0) text += LeftOut(line.line.BytesLeftOut());
  }
  if (colour_ && line.kind != HunkLine::Kind::Context) {
    // The reset stands before the newline, so that the colour ends with its line.
    text = (line.kind == HunkLine::Kind::Old ? kRed : kGreen) + text + kReset;
  }
  text += "\n";
  if (line.lines_left_out == 0 && !line.line.HasBreak()) text += "\\ No newline at end of file\n";
  return text;
}

std::string DiffPrinter::PartShown(const DiffLine::Part& part, HunkLine::Kind kind) const {
  std::string shown = terminal_.Shown(part.head);
  if (part.left_out > 0) shown += LeftOut(part.left_out);
  shown += terminal_.Shown(part.tail);
  if (!part.marked) return shown;
  // Only the reverse video is switched off here: a full reset would also end the red or green of
  // the rest of the line.
  if (colour_) return kReverse + shown + kNotReverse;
  return kind == HunkLine::Kind::Old ? "[-" + shown + "-]" : "{+" + shown + "+}";
}

std::string DiffPrinter::LeftOut(std::uint64_t bytes) const {
  return messages::texts::BytesNotShown(bytes);
}

}  // namespace okikae::cli
