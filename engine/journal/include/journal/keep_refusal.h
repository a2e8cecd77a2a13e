#pragma once
// A keep folder at a mount's top that a run could not use
// (journal/kept_elsewhere.h): the old files of that mount were copied into
// the run's entry instead, as far as the copy limit allows.
#include <string>

#include "files/keep_folder.h"

namespace okikae::journal {

struct KeepRefusal {
  std::string folder;  // the keep folder's full path
  KeepFolderState state = KeepFolderState::NoMountTop;
  int error = 0;  // the system's reason, where one was told
};

}  // namespace okikae::journal
