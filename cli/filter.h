#pragma once
// okikae-cli as a filter: given the one operand "-", it makes of standard
// input what a run makes of a file's content and writes that to standard
// output as it goes, in memory that does not grow with the input.
#include "cli/options.h"
#include "run/run_observer.h"

namespace okikae::cli {

// How messages and the summary name standard input.
inline constexpr char kStandardInputName[] = "-";

// Reads standard input to its end a piece at a time, makes its line breaks
// CR LF and replaces every occurrence of the search text exactly as a run
// does in a file, and writes the result to standard output (nothing in a dry
// run); then tells `observer` what replacing did (FileReplaced, with the
// path "-"). Changes no file, so holds back no signal.
//
// Throws EFReadError naming "-" when standard input holds a NUL byte
// (HoldsNul) or a read fails (ShortRead), and EWriteError without a path
// when a write to standard output fails; what was written before stays
// written. Throws EFOpenError naming "-" (Why::InputIsOutput), before
// anything is read, when standard output is the file standard input is.
// Pattern failures as PrepareCommand.
void RunFilter(const Options& options, RunObserver& observer);

}  // namespace okikae::cli
