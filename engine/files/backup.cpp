#include "files/backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "failures/failures.h"
#include "files/file_metadata.h"
#include "files/file_lock.h"
#include "files/io_loops.h"
#include "files/new_file.h"
#include "files/proc_fd.h"
#include "files/unique_fd.h"

namespace okikae {

namespace {

// Made for the runner alone; the original's mode comes once it is whole.
constexpr mode_t kCreatedMode = 0600;

bool Missing(int error) { return error == ENOENT || error == ENOTDIR; }

bool SameTimes(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file as it stood when it was opened; a writer that does not lock is
// caught by what changed since.
bool Unchanged(const struct stat& before, int fd) {
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_size == before.st_size &&
         SameTimes(now.st_mtim, before.st_mtim) && SameTimes(now.st_ctim, before.st_ctim);
}

// The original, opened and locked for reading; an invalid handle when it is
// missing or no regular file, which has no backup. A device or a FIFO is
// never opened: the kernel finds the file without opening it (O_PATH), and
// only a regular file is then opened, through what was found.
UniqueFd OpenOriginal(const std::string& path, const std::string& backup_path,
                      struct stat& st) {
  const UniqueFd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!found.Valid()) {
    if (Missing(errno)) return UniqueFd();
    throw EBackupError(backup_path, errno);
  }
  if (::fstat(found.Get(), &st) != 0) throw EBackupError(backup_path, errno);
  if (!S_ISREG(st.st_mode)) return UniqueFd();
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  UniqueFd fd = ReopenHeld(found.Get(), kFlags, AT_FDCWD, path, st, true);
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) throw EBackupError(backup_path, errno);
  if (!S_ISREG(st.st_mode)) return UniqueFd();  // replaced since it was found
  // A file system that keeps no locks does not stop the backup; a writer's
  // lock does.
  if (LockRefused(fd.Get(), LOCK_SH)) {
    throw EBackupError(backup_path, errno);
  }
  return fd;
}

// The folder the backup goes to, held open so that every step after works
// in the same folder, and the backup's own name in it.
struct BackupPlace {
  UniqueFd folder;
  std::string name;
};

BackupPlace OpenPlace(const std::string& backup_path) {
  const auto slash = backup_path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : backup_path.substr(0, slash);
  BackupPlace place{UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                    slash == std::string::npos ? backup_path : backup_path.substr(slash + 1)};
  if (!place.folder.Valid()) throw EBackupError(backup_path, errno);
  return place;
}

void CopyContent(int source, const struct stat& st, int copy, const std::string& backup_path) {
  if (!CopyToEnd(source, copy)) throw EBackupError(backup_path, errno);
  // A short copy, or a file that changed while it was read.
  if (::lseek(copy, 0, SEEK_CUR) != st.st_size || !Unchanged(st, source)) {
    throw EBackupError(backup_path, EAGAIN);
  }
}

}  // namespace

void CopyToBackup(const std::string& path, const std::string& backup_path, PendingFlush& flush) {
  struct stat st;
  const UniqueFd source = OpenOriginal(path, backup_path, st);
  if (!source.Valid()) return;
  const BackupPlace place = OpenPlace(backup_path);
  NewFile copy(place.folder.Get(), place.name, kCreatedMode);
  if (!copy.Valid()) throw EBackupError(backup_path, copy.Error());
  CopyContent(source.Get(), st, copy.Fd(), backup_path);
  const MetadataOutcome carried = CarryMetadata(source.Get(), st, copy.Fd(), MetadataUse::Backup);
  if (!carried.private_enough) throw EBackupError(backup_path, carried.first_error);
  flush.Remember(copy.Fd());
  // Whatever the name holds now is held (not opened: a path handle), so
  // that the rename does not free it on this thread; see OldFileCloser.
  UniqueFd displaced(::openat(place.folder.Get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!copy.Replace(place.name)) throw EBackupError(backup_path, errno);
  if (displaced.Valid()) flush.CloseRemoved(std::move(displaced));
}

}  // namespace okikae
