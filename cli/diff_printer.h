#pragma once
// What --diff prints of each file a run changes, or a dry run would: a
// header naming the file, quoted as the messages quote it, the hunks of a
// unified diff in the terminal's code set with the replaced stretches
// marked, and a line for the line breaks made CR LF, which are not shown
// line by line.
//
// A mark is colour on a terminal; without colour the old stretch shows as
// [-old-] and the new as {+new+}, as git diff --word-diff=plain marks words.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/diff_hunks.h"
#include "cli/terminal_text.h"
#include "run/run_observer.h"

namespace okikae::cli {

class DiffPrinter {
 public:
  using Sink = std::function<void(std::string_view)>;
  // `dry_run`: the line breaks would be made CR LF, not made.
  DiffPrinter(bool dry_run, unsigned run_code_page, unsigned terminal_code_page, bool colour,
              Sink sink);

  // Where the new content of the file at `path` is to go as it is made
  // (the process's text model is the run's by then).
  TextSink& Begin(const std::string& path);
  // The file's content has been made: what is left of its diff is printed.
  void End(const FileOutcome& outcome);

 private:
  void PrintHeader();
  void PrintHunk(const Hunk& hunk);
  std::string Line(const HunkLine& line) const;
  std::string PartShown(const DiffLine::Part& part, HunkLine::Kind kind) const;
  std::string LeftOut(std::uint64_t bytes) const;

  bool dry_run_;
  TerminalText terminal_;
  bool colour_;
  bool utf8_;
  Sink sink_;
  std::string path_;
  bool header_printed_ = false;
  std::optional<DiffHunks> hunks_;
};

}  // namespace okikae::cli
