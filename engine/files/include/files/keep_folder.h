#pragma once
// The runner's keep folder on a file system: ".okikae-kept-UID" at the top
// of the mount a file is reached through, where the old file a save
// displaces can be kept by a rename, whichever file system the state folder
// is on. It is the runner's alone, as the state folder is
// (files/state_folder.h): a folder, not a link to one, owned by the runner,
// mode 0700, on the very mount it was looked for on. The top is the mount's
// and not the file system's: a rename across two mounts of one file system
// (a bind mount, a btrfs subvolume) fails, so the file's own mount is asked
// (its statx mount id, and where the mount table says that mount is).
//
// Another user may make the name first where the top lets others make
// names (a tmpfs mounted on /tmp is mode 1777): such a folder, or a link or
// file in its place, is refused, never used nor removed, and the caller
// keeps the old content some other way.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "files/unique_fd.h"

namespace okikae {

inline constexpr std::string_view kKeepFolderStem = ".okikae-kept-";
// ".okikae-kept-UID".
std::string KeepFolderName(uid_t uid);

enum class KeepFolderState {
  Usable,
  Absent,        // not there, and not to be made
  NoMountTop,    // the file's mount, or its top, cannot be told or opened (`error`)
  CannotMake,    // the top takes no new folder: read-only, full, not the runner's to write (`error`)
  NotFolder,     // a link, or another kind of file, holds the name
  NotOwn,        // another user's
  Open,          // group or others may use it
  OtherMount,    // another mount sits on the name
};

struct KeepFolder {
  KeepFolderState state = KeepFolderState::NoMountTop;
  int error = 0;            // the system's reason, where one was told
  std::string mount_point;  // the top, as the mount table names it, where found
  UniqueFd fd;              // the folder, open, when Usable
};

enum class MakeIfMissing { Yes, No };

// The top of the mount the open file `fd` is reached through, open, and
// where the mount table says it is; an invalid handle, with the system's
// reason in `error`, where the mount or its top cannot be told.
struct MountTop {
  UniqueFd fd;
  std::uint64_t id = 0;
  std::string mount_point;
  int error = 0;
};
MountTop OpenMountTopOf(int fd);

// The runner's keep folder for the files of the open folder `folder`, made
// (0700) where missing and `make` says so.
KeepFolder OpenKeepFolderFor(int folder, MakeIfMissing make);

}  // namespace okikae
