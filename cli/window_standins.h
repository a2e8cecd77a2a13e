#pragma once
// What the batch run sees of "the window" when it runs from the command line:
// a backup switch fixed by -b, the paths in command-line order, and a
// completion box that shows nothing (success is told by the exit status).
#include <string>
#include <string_view>
#include <vector>

#include "run/batch_run.h"

namespace okikae::cli {

class FixedBackupSwitch : public BackupSwitch {
 public:
  explicit FixedBackupSwitch(bool checked) : checked_(checked) {}
  bool IsChecked() const override { return checked_; }

 private:
  bool checked_;
};

class PathList : public FileList {
 public:
  explicit PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  std::size_t Count() const override { return paths_.size(); }
  std::string EntryAt(std::size_t index) const override { return paths_.at(index); }

 private:
  std::vector<std::string> paths_;
};

class SilentCompletionBox : public CompletionBox {
 public:
  void Show(std::string_view) override {}
};

// Puts `text` into `box` whole; throws EBoxCapacityError when it refuses.
void FillPatternBox(TextBox& box, std::string text);

}  // namespace okikae::cli
