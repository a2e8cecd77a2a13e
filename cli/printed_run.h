#pragma once
// What okikae-cli prints of a run as it goes: the progress line, the diff of
// each file when one is asked for (--diff), and the summary when one is
// asked for (a dry run, --stats).
//
// A dry run's diff is printed as the file's new content is made; a real
// run's is made once the file's save is ready, held, and printed only once
// the file is put in place, before the run goes on to the next file.
#include <optional>
#include <string>

#include "cli/diff_printer.h"
#include "cli/held_output.h"
#include "cli/progress_line.h"
#include "cli/run_summary.h"
#include "run/run_observer.h"

namespace okikae::cli {

class PrintedRun : public RunObserver {
 public:
  // `summary` and `diff` may be null: that is not printed. `held`: where
  // a real run's diff waits, the one `diff` prints to; null in a dry run.
  PrintedRun(ProgressLine& progress, RunSummary* summary, DiffPrinter* diff = nullptr,
             HeldOutput* held = nullptr)
      : progress_(progress), summary_(summary), diff_(diff), held_(held) {}

  TextSink* DryRunContent(const std::string& path) override {
    return diff_ ? &diff_->Begin(path) : nullptr;
  }
  void FileReplaced(const FileOutcome& outcome) override {
    if (diff_ && held_) replaced_ = outcome;
    else if (diff_) diff_->End(outcome);
    if (summary_) summary_->FileReplaced(outcome);
  }
  TextSink* ContentToBeSaved(const std::string& path) override {
    if (!diff_ || !held_ || !replaced_) return nullptr;
    held_->Drop();
    showing_ = true;
    TextSink& sink = diff_->Begin(path);
    // Only line breaks changed: no line is shown, so nothing is read again.
    return replaced_->replacements > 0 ? &sink : nullptr;
  }
  void FileSaved(const std::string& /*path*/) override {
    if (!showing_) return;
    showing_ = false;
    diff_->End(*replaced_);
    held_->Release();
  }
  void FileProgress(const RunProgress& p) override { Update(p); }
  void FileDone(const RunProgress& p) override {
    replaced_.reset();
    showing_ = false;
    Update(p);
  }

 private:
  void Update(const RunProgress& p) { progress_.Update(p.files_done, p.files_total, p.bytes_read); }

  ProgressLine& progress_;
  RunSummary* summary_;
  DiffPrinter* diff_;
  HeldOutput* held_;
  // A real run's file whose diff waits for its save: what replacing did.
  std::optional<FileOutcome> replaced_;
  bool showing_ = false;  // its diff is held
};

}  // namespace okikae::cli
