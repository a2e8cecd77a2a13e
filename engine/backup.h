#pragma once
#include <string>

#include "engine/pending_flush.h"

namespace okikae {

// Copies the file at `path` to `backup_path`, replacing what stands there (a
// symbolic link at `backup_path` is replaced, never written through). The copy
// keeps the original's permission bits and takes its place only once whole.
// A `path` that is missing, unreadable or no regular file is passed over in
// silence (the run then stops at it when it tries to load it). Throws
// EBackupError, naming `backup_path`, when a readable regular file cannot be
// copied.
void CopyToBackup(const std::string& path, const std::string& backup_path, PendingFlush& flush);

}  // namespace okikae
