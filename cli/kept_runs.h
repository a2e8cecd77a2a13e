#pragma once
// okikae-cli's commands over the runs it keeps: --undo, --list-runs and
// --forget. Each prints what it did and returns the exit status.
#include "cli/options.h"

namespace okikae::cli {

int UndoCommand(const Options& options);
int ListRunsCommand();
int ForgetCommand(const Options& options);

// Before a run that keeps a journal: a run that was to go all or nothing and
// was killed before it ended is rolled back first, and said so.
void FinishInterruptedRollbacksSaying();

// Removes the runs pruning took out, in a process of its own at the lowest
// priority, so that freeing their blocks never holds up the run that pruned
// them (nor whoever waits for it).
void RemovePrunedInBackground();

}  // namespace okikae::cli
