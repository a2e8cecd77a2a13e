#pragma once
// A whole batch run with backups on, over real files, as the window would
// make it: for the tests of what a run keeps of each file and its backup.
#include <string>
#include <string_view>
#include <vector>

#include "run/batch_run.h"

namespace okikae::test_support {

// Replaces `search` by `replacement` in every path, backups on; throws what
// the run throws.
inline void RunWithBackups(const std::vector<std::string>& paths, const char* search = "A",
                           const char* replacement = "B") {
  struct Ticked : BackupSwitch {
    bool IsChecked() const override { return true; }
  } ticked;
  struct Paths : FileList {
    explicit Paths(const std::vector<std::string>& p) : paths(p) {}
    std::size_t Count() const override { return paths.size(); }
    std::string EntryAt(std::size_t index) const override { return paths.at(index); }
    const std::vector<std::string>& paths;
  } list(paths);
  struct NoBox : CompletionBox {
    void Show(std::string_view) override {}
  } done;
  TextBox search_box{search}, replacement_box{replacement}, before, after;
  RunWindow window{ticked, list, search_box, replacement_box, before, after, done};
  RunBatchReplacement(window);
}

}  // namespace okikae::test_support
