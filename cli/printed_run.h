#pragma once
// What okikae-cli prints of a run as it goes: the progress line, and the
// summary when one is asked for (a dry run, --stats).
#include "cli/progress_line.h"
#include "cli/run_summary.h"
#include "run/run_observer.h"

namespace okikae::cli {

class PrintedRun : public RunObserver {
 public:
  // `summary` may be null: no summary is printed.
  PrintedRun(ProgressLine& progress, RunSummary* summary) : progress_(progress), summary_(summary) {}

  void FileReplaced(const FileOutcome& outcome, const Text& /*result*/) override {
    if (summary_) summary_->FileReplaced(outcome);
  }
  void FileDone(const RunProgress& p) override {
    progress_.FileDone(p.files_done, p.files_total, p.bytes_written);
  }

 private:
  ProgressLine& progress_;
  RunSummary* summary_;
};

}  // namespace okikae::cli
