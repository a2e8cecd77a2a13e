#pragma once
// The command line of okikae-cli, read into plain values. Reading it touches
// no file: the pattern files and the list of paths are read later, so that a
// usage error is always told apart from a failure of the run.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "messages/usage_error.h"

namespace okikae::cli {

// A search or replacement text: given on the command line, or the whole
// content of a named file.
struct PatternSource {
  enum class Kind { Missing, Text, File };
  Kind kind = Kind::Missing;
  std::string value;  // the text itself, or the file's path; bytes as given
};

struct Options {
  // Run: a batch run (or the filter). Undo: take a kept run back (the
  // operand, if any, names it). ListRuns, Forget: the kept runs.
  enum class Action { Run, Help, Version, Undo, ListRuns, Forget };
  Action action = Action::Run;
  bool backup = false;
  PatternSource search;
  PatternSource replacement;
  std::vector<std::string> paths;          // operands, in order
  // The one operand "-": standard input replaced onto standard output.
  bool filter = false;
  std::optional<std::string> files_from;  // "-" is standard input
  bool null_separated = false;
  // --code-page or --encoding: stands in for the locale's code page.
  std::optional<unsigned> code_page;
  bool dry_run = false;  // -n: load and replace, write nothing, tell what would change
  bool stats = false;    // the same totals after a real run
  // -j N: threads making files ready at once; 0: one for each core.
  std::size_t jobs = 0;
  std::string undo_run;    // --undo RUN; empty: the newest run with a file to put back
  std::string forget;      // --forget RUN, or "all"
  bool no_undo = false;    // --no-undo: this run keeps no journal
  bool all_or_nothing = false;  // a failure puts back every file the run rewrote
  bool diff = false;            // --diff: with -n, the changes shown as a unified diff
  // --color: whether the diff marks its changes in colour (auto: on a
  // terminal, unless NO_COLOR says not to).
  enum class Colour { Auto, Always, Never };
  Colour colour = Colour::Auto;
};

using messages::UsageError;

// Reads the arguments after the program name. Options may stand anywhere
// before "--"; "-" alone is an operand, which stands for standard input
// and must then be the only path, without -b. Returns at once on --help or
// --version. Throws UsageError for anything that is no complete command,
// and for a -s or -r value that holds a NUL byte.
Options ParseArguments(const std::vector<std::string>& args);

// The short usage shown after a usage error, and the full --help text, in
// the user's language.
std::string UsageText();
std::string HelpText();
std::string VersionText();

}  // namespace okikae::cli
