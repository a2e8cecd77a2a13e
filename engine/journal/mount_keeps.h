#pragma once
// Where a run keeps the old files of each mount its files are reached
// through, other than its entry's own (journal/kept_elsewhere.h): a folder
// of the run's own in the runner's keep folder at that mount's top, so that
// the old file goes there by one rename, as it goes into the entry on the
// entry's own mount. A mount whose keep folder cannot be had (a read-only
// top, a file system that cannot keep it private, one planted by another
// user or a link in its place) keeps its old files in the entry, copied, as
// on a file system with no keep folder at all; each such keep folder is
// told once (Refusals).
//
// The place is told for the file's record before any folder is made for
// it: the run's folder is made at the first old file that goes there, once
// a record naming it is in the journal, so that a kill leaves nothing that
// no journal tells of.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/unique_fd.h"
#include "free_space.h"
#include "journal/keep_refusal.h"

namespace okikae::journal {

class MountKeeps {
 public:
  // For the run whose folders are named `folder_name`, whose entry is the
  // open folder `entry`; kept files never take a file system below
  // `floor_percent` of free space.
  MountKeeps(std::string folder_name, int entry, unsigned floor_percent);

  // The place to record for a file in the open folder `folder`: empty where
  // its old file goes into the run's entry. Any thread may ask.
  std::string PlaceFor(int folder);

  enum class Move { Moved, BelowFloor, NotMoved };
  // Moves the old file `hidden` in `folder` into the run's folder at
  // `place` (from PlaceFor) as `name`; NotMoved leaves it where it is, for
  // the caller to copy.
  Move MoveInto(const std::string& place, int folder, const std::string& hidden,
                const std::string& name, std::uint64_t size);

  std::vector<KeepRefusal> Refusals() const;

 private:
  struct Mount {
    Mount(std::uint64_t mount_id, unsigned floor_percent) : id(mount_id), room(floor_percent) {}
    std::uint64_t id = 0;
    std::string place;  // empty: its old files go into the entry
    std::string keep_folder;  // its full path, for a refusal
    bool made = false;  // the run's folder is made
    UniqueFd run;       // and open, if the last used
    std::uint64_t last_used = 0;
    FreeSpace room;  // its file system's floor
  };
  Mount* Find(std::uint64_t id);
  Mount* FindPlace(const std::string& place);
  Mount& Add(std::uint64_t id, int folder);
  void Refuse(Mount& mount, KeepFolderState state, int error);
  bool MakeRunFolder(Mount& mount, int folder);
  bool OpenRunFolder(Mount& mount, int folder);
  void CloseAllButLastUsed();

  const std::string folder_name_;
  const std::uint64_t entry_mount_;  // 0: not known, every old file goes into the entry
  const unsigned floor_percent_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Mount>> mounts_;
  std::vector<KeepRefusal> refusals_;
  std::uint64_t uses_ = 0;
};

// The name of a run's folder in a keep folder: the run's id, and random
// letters, since two state folders may name runs alike.
std::string KeptRunFolderName(const std::string& run_id);

}  // namespace okikae::journal
