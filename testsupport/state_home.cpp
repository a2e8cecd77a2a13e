/*
 * Points XDG_STATE_HOME at a temporary folder and lists what the programs leave there.
 */
#include "testsupport/state_home.h"

#include <sys/stat.h>

#include <cstdlib>

namespace okikae::test_support {

// dir_ is declared before variable_, so its path exists when the variable is set.
StateHome::StateHome() : variable_("XDG_STATE_HOME", dir_.Path().c_str()) {
  ::chmod(dir_.Path().c_str(), 0777);
}

std::vector<std::string> StateHome::Copies() const {
  if (!Exists(Folder())) return {};
  std::vector<std::string> copies;
  for (std::string& name : NamesIn(Folder())) {
    if (!name.ends_with(".path") && name != "runs") copies.push_back(std::move(name));
  }
  return copies;
}

std::vector<std::string> StateHome::Entries() const {
  if (!Exists(Folder())) return {};
  return NamesIn(Folder());
}

}  // namespace okikae::test_support
