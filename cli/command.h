#pragma once
#include <string>
#include <vector>
// One run of okikae-cli from its parsed command line: the text model from the
// locale, then the batch run over the listed paths.
#include "cli/options.h"
#include "files/protected_files.h"
#include "run/run_observer.h"
#include "text/text.h"

namespace okikae::cli {

// The two texts of a command, as bytes of the code page it runs under, and
// the files they were read from (-S, -R), which the run must never rewrite.
struct CommandTexts {
  Text search;
  Text replacement;
  ProtectedFiles pattern_files;
};

// Sets the process's text model from the code page `options` choose, or
// else from the locale, and reads the search and replacement texts, as
// every run of the command line does (over files, or as a filter). Throws
// UsageError for a pattern file holding a NUL byte and for a typed text that
// cannot be converted to the chosen code page; the failures of reading a
// pattern file as the engine's exceptions.
CommandTexts PrepareCommand(const Options& options);

// Runs the batch over the paths `options` names, under the code page they
// choose or else the locale's, telling `observer` what happens. Returns
// normally when every file was rewritten (and flushed), or in a dry run
// replaced; the first failure leaves as the engine's exception
// (okikae::Exception or std::bad_alloc), with files before it rewritten. A
// pattern file holding a NUL byte, and a typed text that cannot be converted
// to the chosen code page, throw UsageError before any file is touched.
//
// A real run keeps a journal (journal/run_journal.h) unless --no-undo or the
// settings say not to, first finishing the rollback of a run that was to go
// all or nothing and was killed; with --all-or-nothing a failure puts back
// every file the run rewrote and leaves as RunRolledBack. `notes` gets what
// the user should be told after the run, however it ended (before a failure
// leaves too): the files that cannot be undone, a pruning that failed.
void RunCommand(const Options& options, RunObserver& observer, std::vector<std::string>& notes);

}  // namespace okikae::cli
