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

  void FileReplaced(const FileOutcome& outcome) override {
    if (summary_) summary_->FileReplaced(outcome);
  }
  void FileProgress(const RunProgress& p) override { Update(p); }
  void FileDone(const RunProgress& p) override { Update(p); }

 private:
  void Update(const RunProgress& p) { progress_.Update(p.files_done, p.files_total, p.bytes_read); }

  ProgressLine& progress_;
  RunSummary* summary_;
};

}  // namespace okikae::cli
