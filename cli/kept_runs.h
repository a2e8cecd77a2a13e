#pragma once
// okikae-cli's commands over the runs it keeps: --undo, --list-runs and
// --forget. Each prints what it did and returns the exit status.
#include "cli/options.h"
#include "run/undo_run.h"

namespace okikae::cli {

int UndoCommand(const Options& options);
int ListRunsCommand();
int ForgetCommand(const Options& options);

// What the user hears of a run that was to go all or nothing and was killed
// before it ended, rolled back before a run that keeps a journal begins.
class RollbackNote : public UndoObserver {
 public:
  void RunChosen(const journal::RunEntry& entry) override;
  void FileRefused(const std::exception& why) override;
};

}  // namespace okikae::cli
