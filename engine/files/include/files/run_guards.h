#pragma once
// What a run learns once, before its first file, that every load must heed:
// the copies that unfinished in-place saves left in the state folder (such a
// file may hold neither its old content nor its new one, and is refused), and
// the files mounted over another name (bind mounts of a single file: such a
// file is saved in place, so that both names keep showing it); and who the
// runner is, asked once for the run rather than for every file; and the
// files the run must never rewrite (files/protected_files.h). It also
// holds the folder last opened for a load, which the next file listed in
// the same folder shares.
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/folder_handle.h"
#include "files/protected_files.h"
#include "files/runner.h"

namespace okikae {

class RunGuards {
 public:
  // Reads the state folder (only one that is the runner's alone: an entry
  // someone else could have put there is never believed) and the process's
  // mount table; every load refuses the files `protected_files` names.
  static RunGuards Gather(ProtectedFiles protected_files = {});
  // Knows of nothing: for tests of other things.
  RunGuards() = default;
  // Knows of the copies in the state folder alone: for a look at kept runs.
  static RunGuards CopiesOnly();

  // The full path of a copy left for the file with this device and inode.
  std::optional<std::string> LeftoverCopyOf(dev_t dev, ino_t ino) const;
  // Every such copy: a number handed out again may have several, each of
  // another file that had it (files/leftover_copy.h tells them apart).
  std::vector<std::string> LeftoverCopiesOf(dev_t dev, ino_t ino) const;
  bool MountedElsewhere(dev_t dev, ino_t ino) const;
  // The same guards, but for the copy left for this file: for the one step
  // that puts that copy's content back.
  RunGuards WithoutLeftoverCopyOf(dev_t dev, ino_t ino) const;
  // Who runs the run, as the guards were made (see files/runner.h).
  const Runner& TheRunner() const noexcept { return runner_; }
  const ProtectedFiles& Protected() const noexcept { return protected_files_; }
  // The folder `folder` names (a path as listed, up to its last slash),
  // opened for a load; invalid, with errno set, where it cannot be. Files
  // listed one after another in the same folder, by the same path, share
  // the handle the first of them opened: they are found in that folder
  // even if another program renames it meanwhile, as the save of each file
  // always works in the folder its load found it in. Guards made to know
  // nothing open the folder for every file.
  FolderHandle OpenFolder(const std::string& folder) const;

 private:
  struct LastFolder {
    std::shared_mutex mutex;  // the workers and the run all load
    std::string path;
    FolderHandle handle;
  };
  using Identity = std::pair<dev_t, ino_t>;
  std::multimap<Identity, std::string> leftover_copies_;
  std::set<Identity> mounted_files_;
  Runner runner_ = Runner::ItsIds();
  ProtectedFiles protected_files_;
  std::shared_ptr<LastFolder> last_folder_;
};

}  // namespace okikae
