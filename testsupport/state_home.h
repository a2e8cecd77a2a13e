#pragma once
// Where the programs keep copies for recovery, moved into the test's own
// folder while a test runs.
#include <optional>
#include <string>
#include <vector>

#include "testsupport/locale_environment.h"
#include "testsupport/temp_folder.h"

namespace okikae::test_support {

// XDG_STATE_HOME points at a fresh folder while this lives, so that copies
// kept for recovery go there. Every user may write it: a child dropped to
// kNobody makes its own state folder in it.
class StateHome {
 public:
  StateHome();
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;

  const std::string& Path() const { return dir_.Path(); }
  // The state folder of okikae in it.
  std::string Folder() const { return dir_ / "okikae"; }
  // The copies in that folder (not the files beside them that hold their
  // files' paths, nor the folder of kept runs); none while it does not exist.
  std::vector<std::string> Copies() const;
  // The kept runs' folder in it.
  std::string RunsFolder() const { return Folder() + "/runs"; }
  // Every name in that folder.
  std::vector<std::string> Entries() const;

 private:
  TempDir dir_;
  ScopedVariable variable_;
};

}  // namespace okikae::test_support
