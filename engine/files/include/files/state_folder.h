#pragma once
// The runner's state folder, where a file saved in place has the copy of its
// old content until the save is over: $XDG_STATE_HOME/okikae when that is an
// absolute path, else ~/.local/state/okikae. It must be the runner's alone
// (owned by the runner, mode 0700): only then is a copy in it what this
// program put there.
//
// A copy is named after the file it holds, so that a person and a later run
// can tell which one: ".DEV-INODE.NAME.okikae-RANDOM", the file's device and
// inode numbers and its name (cut to fit), and beside it the same name with
// ".path" holding the file's full path.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/unique_fd.h"

namespace okikae {

// The folder's path; empty when no home is known.
std::string StateFolderPath();

// The state folder, made (0700) where missing, open; fit for copies only if
// it is the runner's own, 0700, and a folder (not a link to one). Throws
// EFCreateError naming `path` (the file a copy is wanted for) and saying
// what is wrong with the folder.
UniqueFd OpenStateFolderFor(const std::string& path);

// The stem of a copy's name for the file `name` with device and inode
// `dev`/`ino`; the copy's full name is made from it by NewFile.
std::string CopyStem(dev_t dev, ino_t ino, std::string_view name);

// What a copy's name says of the file it holds: its device and inode; empty
// for a name no copy of this program has.
struct CopiedIdentity {
  dev_t dev;
  ino_t ino;
};
std::optional<CopiedIdentity> IdentityInCopyName(std::string_view name);

// The suffix of the file beside a copy that holds its file's full path.
inline constexpr std::string_view kCopyPathSuffix = ".path";

}  // namespace okikae
