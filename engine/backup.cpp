#include "engine/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/failures.h"
#include "engine/io_loops.h"
#include "engine/sibling_file.h"
#include "engine/unique_fd.h"

namespace okikae {

namespace {

// Only the access bits travel: a set-id bit on a copy would be a surprise.
constexpr mode_t kPermissionBits = 0777;

// The folder takes no new file, but a backup already there may be written:
// it is overwritten itself, never through a symbolic link.
bool OverwriteExistingBackup(int source, mode_t mode, const std::string& backup_path,
                             PendingFlush& flush) {
  const UniqueFd out(
      ::open(backup_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!out.Valid() || ::fstat(out.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::ftruncate(out.Get(), 0) != 0 || !CopyToEnd(source, out.Get())) {
    throw EBackupError(backup_path, errno);
  }
  (void)::fchmod(out.Get(), mode & kPermissionBits);  // best effort: not ours, maybe
  flush.Remember(out.Get(), st.st_dev);
  return true;
}

void CopyThroughNewFile(int source, mode_t mode, const std::string& backup_path,
                        PendingFlush& flush) {
  SiblingFile copy(backup_path, mode & kPermissionBits);
  if (!copy.Valid()) {
    const int refusal = copy.Error();
    if (OverwriteExistingBackup(source, mode, backup_path, flush)) return;
    throw EBackupError(backup_path, refusal);
  }
  // The umask may have taken bits away from the new file's mode.
  if (::fchmod(copy.Fd(), mode & kPermissionBits) != 0 || !CopyToEnd(source, copy.Fd())) {
    throw EBackupError(backup_path, errno);
  }
  flush.Remember(copy.Fd());
  if (!copy.ReplaceTarget()) throw EBackupError(backup_path, errno);
}

}  // namespace

void CopyToBackup(const std::string& path, const std::string& backup_path, PendingFlush& flush) {
  const UniqueFd source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  // What cannot be read as a file has no backup; the run stops at it later.
  if (!source.Valid() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  CopyThroughNewFile(source.Get(), st.st_mode, backup_path, flush);
}

}  // namespace okikae
