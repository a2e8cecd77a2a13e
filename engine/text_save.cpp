#include "engine/text_save.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/failures.h"
#include "engine/file_metadata.h"
#include "engine/io_loops.h"

namespace okikae {

namespace {

constexpr mode_t kWriteBits = 0222;

std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Locks are advisory: another program's lock refuses us, but a file system
// that keeps no locks at all (some network ones) does not stop the run.
bool LockRefused(int fd, int operation) {
  return ::flock(fd, operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The loaded file itself (never what its name holds now) checked for the
// runner's right to write it, as opening it for writing would.
bool RunnerMayWrite(const LoadedFile& f) {
  if (::faccessat(AT_FDCWD, ProcPathOf(f.file.Get()).c_str(), W_OK, AT_EACCESS) == 0) return true;
  if (errno != ENOENT) return false;
  // No /proc: the name, never followed, stands in for the file.
  return ::faccessat(f.folder.Get(), f.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// The loaded file opened once more, for writing.
UniqueFd OpenForWriting(const LoadedFile& f) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  UniqueFd fd(::open(ProcPathOf(f.file.Get()).c_str(), kFlags));
  if (fd.Valid() || errno != ENOENT) return fd;
  fd = UniqueFd(::openat(f.folder.Get(), f.name.c_str(), kFlags | O_NOFOLLOW));
  struct stat st;
  if (fd.Valid() && (::fstat(fd.Get(), &st) != 0 || !SameInode(st, f.seen))) return UniqueFd();
  return fd;
}

// The file's full path, for the name of its recovery copy.
std::string OriginOf(const LoadedFile& f) {
  char folder[PATH_MAX];
  const ssize_t length = ::readlink(ProcPathOf(f.folder.Get()).c_str(), folder, sizeof folder);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof folder) return f.path;
  std::string origin(folder, static_cast<std::size_t>(length));
  if (origin.back() != '/') origin += '/';
  return origin + f.name;
}

// Whose identity a new file could not keep: it has other names, or it is
// mounted over its name, or it is another user's and the runner cannot give
// a file away.
bool IdentityDemandsInPlace(const LoadedFile& f) {
  const uid_t runner = ::geteuid();
  return f.seen.st_nlink > 1 || f.own_mount || (runner != 0 && f.seen.st_uid != runner);
}

bool FolderTakesNoNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// The usual way's new file, complete, with everything of the old file but
// its bytes: owner, group, mode, ACL and extended attributes. Empty when
// the folder takes no new file or something of the old file could not be
// carried to the new one: the way in place is left, which keeps it all.
std::optional<NewFile> MakeNewFile(const LoadedFile& f, TextView text) {
  // Only the runner may open it until it is complete.
  std::optional<NewFile> fresh(std::in_place, f.folder.Get(), f.name, 0600);
  if (!fresh->Valid()) {
    if (FolderTakesNoNewFile(fresh->Error())) return std::nullopt;
    // No room or no inode left: never in place, where a failure would cost more.
    throw EFCreateError(f.path, fresh->Error());
  }
  const int fd = fresh->Fd();
  if (!WriteFullyStartingWriteback(fd, text.data(), text.size())) throw EWriteError(f.path, errno);
  // Last: a write by an ordinary user drops set-id bits and capabilities.
  if (!CarryMetadata(f.file.Get(), f.seen, fd, MetadataUse::Replacement).complete) {
    return std::nullopt;
  }
  return fresh;
}

// Space for `size` bytes is reserved before the first byte is overwritten,
// so a full disk refuses the save while the old content is still whole.
void ReserveSpace(int fd, std::size_t size, const LoadedFile& f) {
  if (size == 0) return;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) throw EWriteError(f.path, errno);
  if (errno != EOPNOTSUPP && errno != ENOSYS) return;  // nothing better to do
  // The portable way may grow the file with zeros; it is cut back on refusal.
  const int refused = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (refused == ENOSPC || refused == EDQUOT || refused == EFBIG) {
    (void)::ftruncate(fd, f.seen.st_size);
    throw EWriteError(f.path, refused);
  }
}

void CheckUnchanged(const LoadedFile& f) {
  struct stat now;
  if (::fstat(f.file.Get(), &now) != 0 || !Unchanged(f.seen, now)) throw EFChangedError(f.path);
}

// The name still holds the loaded file (not another file, nor a link).
void CheckNameHoldsIt(const LoadedFile& f) {
  struct stat at_name;
  if (::fstatat(f.folder.Get(), f.name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameInode(at_name, f.seen)) {
    throw EFChangedError(f.path);
  }
}

// What a swap moved out is the loaded file, unchanged (the swap itself gave
// it a new change time).
bool DisplacedIsTheLoadedFile(const LoadedFile& f, const NewFile& fresh) {
  struct stat out;
  return ::fstatat(f.folder.Get(), fresh.HiddenName().c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameInode(out, f.seen) && out.st_size == f.seen.st_size &&
         out.st_mtim.tv_sec == f.seen.st_mtim.tv_sec && out.st_mtim.tv_nsec == f.seen.st_mtim.tv_nsec;
}

// The old file, whose last name is gone: its lock goes now, so that whoever
// waits for it goes on; its close, which frees it, off this thread.
void LetGoOfOld(LoadedFile& f, PendingFlush& flush) {
  (void)::flock(f.file.Get(), LOCK_UN);
  flush.CloseRemoved(std::move(f.file));
}

bool CannotSwap(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// A file system that cannot swap two names: the check and the rename are
// two steps.
void ReplaceAfterCheck(LoadedFile& f, NewFile& fresh, PendingFlush& flush) {
  CheckNameHoldsIt(f);
  if (!fresh.Replace(f.name)) throw EWriteError(f.path, errno);
  LetGoOfOld(f, flush);
}

void PutNewFile(LoadedFile& f, NewFile& fresh, PendingFlush& flush) {
  if (!fresh.Exchange(f.name)) {
    const int error = errno;
    if (error == ENOENT) throw EFChangedError(f.path, error);
    if (CannotSwap(error)) return ReplaceAfterCheck(f, fresh, flush);
    if (error == ENOSPC || error == EDQUOT) throw EFCreateError(f.path, error);  // no name to be had
    throw EWriteError(f.path, error);
  }
  if (!DisplacedIsTheLoadedFile(f, fresh)) {
    // Another file, or a link, took the name since the load: it gets its
    // name back, and the new file goes.
    (void)fresh.SwapBack(f.name);
    throw EFChangedError(f.path);
  }
  // The old file's name goes while the file is still open, which is quick;
  // the freeing of its blocks comes with the last close, off this thread.
  if (!fresh.RemoveDisplaced()) throw EWriteError(f.path, errno);
  LetGoOfOld(f, flush);
}

// Overwrites the file with its new content and waits for the disk; on any
// failure the old content is written back from its copy first.
void WriteInPlace(LoadedFile& f, UniqueFd& writer, RecoveryCopy& recovery, TextView text) {
  CheckNameHoldsIt(f);
  const int fd = writer.Get();
  ReserveSpace(fd, text.size(), f);
  const auto size = static_cast<off_t>(text.size());
  if (!PWriteFullyStartingWriteback(fd, text.data(), text.size(), 0) ||
      (size < f.seen.st_size && ::ftruncate(fd, size) != 0) || ::fdatasync(fd) != 0) {
    const int error = errno;
    if (!recovery.CopyBack(fd)) recovery.Keep();
    throw EWriteError(f.path, error);
  }
  writer.Close();
  f.file.Close();
}

}  // namespace

PreparedSave PrepareSave(LoadedFile file, TextView text) {
  return OutOfMemoryAsFailure([&] {
    PreparedSave save(std::move(file));
    LoadedFile& f = save.file_;
    // A file nobody may write is refused as a read-only one, root or not.
    if ((f.seen.st_mode & kWriteBits) == 0) throw EFCreateError(f.path);
    if (!RunnerMayWrite(f) || LockRefused(f.file.Get(), LOCK_EX)) throw EFCreateError(f.path, errno);
    if (!IdentityDemandsInPlace(f)) {
      if (std::optional<NewFile> fresh = MakeNewFile(f, text)) {
        save.fresh_.emplace(std::move(*fresh));
        return save;
      }
    }
    save.writer_ = OpenForWriting(f);
    if (!save.writer_.Valid()) throw EFCreateError(f.path, errno);
    save.recovery_.emplace(f.file.Get(), OriginOf(f), f.path);
    save.text_ = text;
    return save;
  });
}

void PutInPlace(PreparedSave save, PendingFlush& flush) {
  OutOfMemoryAsFailure([&] {
    LoadedFile& f = save.file_;
    CheckUnchanged(f);
    if (save.fresh_) {
      PutNewFile(f, *save.fresh_, flush);
    } else {
      WriteInPlace(f, save.writer_, *save.recovery_, save.text_);
      save.recovery_.reset();
    }
    flush.Remember(f.folder.Get(), f.seen.st_dev);
  });
}

void SaveTextFile(LoadedFile file, const TextBox& after_box, PendingFlush& flush) {
  PutInPlace(PrepareSave(std::move(file), after_box.WholeText()), flush);
}

}  // namespace okikae
