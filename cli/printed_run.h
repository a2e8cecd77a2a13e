#pragma once
// What okikae-cli prints of a run as it goes: the progress line, the diff of
// each file when one is asked for (--diff), and the summary when one is
// asked for (a dry run, --stats).
#include "cli/diff_printer.h"
#include "cli/progress_line.h"
#include "cli/run_summary.h"
#include "run/run_observer.h"

namespace okikae::cli {

class PrintedRun : public RunObserver {
 public:
  // `summary` and `diff` may be null: that is not printed.
  PrintedRun(ProgressLine& progress, RunSummary* summary, DiffPrinter* diff = nullptr)
      : progress_(progress), summary_(summary), diff_(diff) {}

  TextSink* DryRunContent(const std::string& path) override {
    return diff_ ? &diff_->Begin(path) : nullptr;
  }
  void FileReplaced(const FileOutcome& outcome) override {
    if (diff_) diff_->End(outcome);
    if (summary_) summary_->FileReplaced(outcome);
  }
  void FileProgress(const RunProgress& p) override { Update(p); }
  void FileDone(const RunProgress& p) override { Update(p); }

 private:
  void Update(const RunProgress& p) { progress_.Update(p.files_done, p.files_total, p.bytes_read); }

  ProgressLine& progress_;
  RunSummary* summary_;
  DiffPrinter* diff_;
};

}  // namespace okikae::cli
