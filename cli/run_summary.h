#pragma once
// What a dry run would change, and what a run changed, told in numbers: for a
// dry run a line for each file that would change, then one total line.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "run/run_observer.h"

namespace okikae::cli {

class RunSummary {
 public:
  using Sink = std::function<void(std::string_view)>;
  // `per_file`: a line for each file that changes (the dry run's).
  RunSummary(bool dry_run, Sink sink) : dry_run_(dry_run), sink_(std::move(sink)) {}

  void FileReplaced(const FileOutcome& outcome);
  // The total line: files changed of files listed, replacements, and in how
  // many files the line breaks changed.
  void PrintTotal();

 private:
  bool dry_run_;
  Sink sink_;
  std::size_t files_ = 0;
  std::size_t changed_ = 0;
  std::size_t replacements_ = 0;
  std::size_t line_breaks_changed_ = 0;
};

// A dry run's line for a file that would change:
// "'a.txt': 3 replacements, line breaks would be made CR LF"
std::string FileLine(const FileOutcome& outcome);

}  // namespace okikae::cli
