#pragma once
// A whole batch run with backups on, over real files: for the tests of what a
// run keeps of each file and its backup.
#include <string>
#include <vector>

#include "run/batch_run.h"

namespace okikae::test_support {

// Replaces `search` by `replacement` in every path, backups on; throws what
// the run throws.
inline void RunWithBackups(const std::vector<std::string>& paths, const char* search = "A",
                           const char* replacement = "B") {
  PathsInOrder listed(paths);
  RunObserver nobody;
  RunBatchReplacement(RunRequest{listed, search, replacement, true, RunMode::Rewrite, TextModel()},
                      nobody);
}

}  // namespace okikae::test_support
