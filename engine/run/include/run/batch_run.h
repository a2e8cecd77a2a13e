#pragma once
// The batch run behind the replace button: backups first (when asked for),
// then every listed file loaded, replaced and saved, in list order. The run
// sees the window only through these small interfaces, so the window and the
// command line drive the same run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/text_box.h"

namespace okikae {

class BackupSwitch {
 public:
  virtual ~BackupSwitch() = default;
  virtual bool IsChecked() const = 0;
};

class FileList {
 public:
  virtual ~FileList() = default;
  virtual std::size_t Count() const = 0;
  // Entry i: a path's bytes exactly as the file system has them.
  virtual std::string EntryAt(std::size_t index) const = 0;
};

class CompletionBox {
 public:
  virtual ~CompletionBox() = default;
  // Shows the text and returns when the user has closed the box.
  virtual void Show(std::string_view text) = 0;
};

// Told after each file is saved; for a progress display. Optional.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  virtual void FileDone(std::size_t done, std::size_t total, std::uint64_t bytes_written) = 0;
};

// What a run did, or in a dry run would do, to one file.
struct FileOutcome {
  std::string_view path;
  std::size_t replacements = 0;
  bool line_breaks_changed = false;  // the file had a line break other than CR LF
  bool content_changed = false;      // the saved bytes differ from the loaded ones
};

// Told after each file is replaced (and, in a real run, saved); for the
// command line's summary. Optional: without one the run counts nothing extra.
class RunReport {
 public:
  virtual ~RunReport() = default;
  virtual void FileReplaced(const FileOutcome& outcome) = 0;
};

struct RunWindow {
  BackupSwitch& backup_switch;
  FileList& file_list;
  TextBox& search_box;       // Memo1
  TextBox& replacement_box;  // Memo2
  TextBox& before_box;       // Memo3
  TextBox& after_box;        // Memo4
  CompletionBox& completion_box;
  RunProgress* progress = nullptr;
  RunReport* report = nullptr;
};

// A dry run loads and replaces every file exactly as a run does, but makes no
// backup, writes nothing and shows no completion box.
enum class RunMode { Rewrite, DryRun };

// One run, synchronously. The first failure leaves as an exception (the
// failure classes of failures/failures.h; exhausted memory as EOutOfMemory):
// files before it stay rewritten, backups made stay, no completion box.
void RunBatchReplacement(RunWindow& window, RunMode mode = RunMode::Rewrite);

}  // namespace okikae
