#pragma once
#include <string>

#include "files/pending_flush.h"

namespace okikae {

// Copies the file at `path` to `backup_path` the way a save writes a file:
// into a new file in the backup's folder that nobody can plant against,
// which takes the name `backup_path` by a rename once it is whole. Whatever
// stood at `backup_path` is replaced, never written into: a link there is
// replaced, not followed; a file there (even a hard link of `path`, or
// another user's file) keeps its content under its other names.
//
// The copy is read under a shared advisory lock, taken without waiting, and
// must end with the size, modification and change time the file had when
// it was opened, so a cooperating writer's half-done update is never
// copied. The backup gets the original's owner, group, mode (set-id bits
// aside), ACL and extended attributes where the runner may give them;
// otherwise a narrowed mode that lets nobody read it who could not read the
// original (see CarryMetadata).
//
// A `path` that is missing or names no regular file is passed over in
// silence (the run stops at it when it loads it). Any other failure throws
// EBackupError naming `backup_path`, and leaves whatever stood there as it
// was: the file cannot be opened or read, another program holds a write
// lock, it changed while copied, no new file can be made in the folder (no
// free inode, no room, no permission), or the name cannot be replaced (a
// folder stands there, another user's file in a sticky folder).
void CopyToBackup(const std::string& path, const std::string& backup_path, PendingFlush& flush);

}  // namespace okikae
