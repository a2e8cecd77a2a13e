#include "engine/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/failures.h"
#include "engine/io_loops.h"
#include "engine/line_breaks.h"
#include "engine/sibling_file.h"
#include "engine/unique_fd.h"

namespace okikae {

namespace {

// Locks are advisory: another program's lock refuses us, but a file system
// that keeps no locks at all (some network ones) does not stop the run.
bool LockRefused(int fd, int operation) {
  return ::flock(fd, operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Redraw of a box is off while this lives, and on again (with a repaint)
// however its scope is left.
class RedrawOff {
 public:
  explicit RedrawOff(TextBox& box) : box_(box) { box_.SetRedraw(false); }
  ~RedrawOff() { box_.SetRedraw(true); }
  RedrawOff(const RedrawOff&) = delete;
  RedrawOff& operator=(const RedrawOff&) = delete;

 private:
  TextBox& box_;
};

// Opening never blocks (a FIFO, a device) and only a regular file passes, so
// nothing is ever read for ever. A writer's lock refuses the load.
UniqueFd OpenForReading(const std::string& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      LockRefused(fd.Get(), LOCK_SH)) {
    throw EFOpenError(path);
  }
  return fd;
}

// The file's bytes, made CR LF. Only texts the boxes can hold whole pass. The
// read buffer is gone before the text is handed on, so at most the raw and
// the converted copy live at once.
Text ReadConvertedText(int fd, off_t size, const std::string& path) {
  if (static_cast<std::uint64_t>(size) > kLargestText) {
    throw EFReadError(path, EFReadError::Reason::TooLarge);
  }
  const auto count = static_cast<std::size_t>(size);
  const auto raw = std::make_unique_for_overwrite<char[]>(count);
  if (ReadFully(fd, raw.get(), count) != count) {
    throw EFReadError(path, EFReadError::Reason::ShortRead);
  }
  if (std::memchr(raw.get(), '\0', count) != nullptr) {
    throw EFReadError(path, EFReadError::Reason::HoldsNul);
  }
  return NormalizeLineBreaks(TextView(raw.get(), count));
}

// The file to be saved over, opened for writing but not emptied: a file we
// may not write fails here and keeps its content, even where its folder
// would let us put a new file in its place.
struct SaveTarget {
  UniqueFd fd;
  struct stat st;
  bool created = false;
  bool through_link = false;  // the listed path is a symbolic link
};

SaveTarget OpenForWriting(const std::string& path) {
  SaveTarget t;
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // Refusing a link first tells a plain file from a link without a call of
  // its own; a link is then opened through.
  t.fd = UniqueFd(::open(path.c_str(), kFlags | O_NOFOLLOW));
  if (!t.fd.Valid() && errno == ELOOP) {
    t.through_link = true;
    t.fd = UniqueFd(::open(path.c_str(), kFlags));
  }
  if (!t.fd.Valid() && errno == ENOENT) {
    // Gone since it was loaded: it is made anew, as an empty file at first.
    t.fd = UniqueFd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
    t.created = t.fd.Valid();
  }
  if (!t.fd.Valid() || ::fstat(t.fd.Get(), &t.st) != 0 || !S_ISREG(t.st.st_mode) ||
      LockRefused(t.fd.Get(), LOCK_EX)) {
    if (t.created) ::unlink(path.c_str());
    throw EFCreateError(path);
  }
  return t;
}

// The path whose folder the new file goes to: a symbolic link is followed to
// the file it names, so the link itself stays. Empty when it cannot be
// resolved.
std::string ResolvedPath(const SaveTarget& t, const std::string& path) {
  if (!t.through_link) return path;
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Space for `size` bytes is reserved before the first byte is overwritten,
// so a full disk refuses the save while the old content is still whole.
void ReserveSpace(const SaveTarget& t, std::size_t size) {
  if (size == 0) return;
  const int fd = t.fd.Get();
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) throw EWriteError();
  if (errno != EOPNOTSUPP && errno != ENOSYS) return;  // nothing better to do
  // The portable way may grow the file with zeros; it is cut back on refusal.
  const int refused = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (refused == ENOSPC || refused == EDQUOT || refused == EFBIG) {
    (void)::ftruncate(fd, t.st.st_size);
    throw EWriteError();
  }
}

// Several hard links, or a folder that takes no new file: the file itself is
// overwritten, keeping its identity.
void WriteInPlace(const SaveTarget& t, const Text& text, const std::string& path,
                  PendingFlush& flush) {
  try {
    ReserveSpace(t, text.size());
    const int fd = t.fd.Get();
    if (!PWriteFully(fd, text.data(), text.size(), 0)) throw EWriteError();
    if (static_cast<off_t>(text.size()) < t.st.st_size &&
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
      throw EWriteError();
    }
    flush.Remember(fd, t.st.st_dev);
  } catch (...) {
    if (t.created) ::unlink(path.c_str());
    throw;
  }
}

// Whether a file created with `mode` under `mask` already has all of the
// mode's bits: no set-id or sticky bit, nothing that the mask takes away.
bool CreatedWithMode(mode_t mode, mode_t mask) {
  return (mode & 07000) == 0 && (mode & 0777 & mask) == 0;
}

// The name cannot be given to another file (a mount point, a folder with
// the sticky bit, a file system that refuses it), though the file may
// still be written.
bool RenameRefused(int error) {
  return error == EBUSY || error == EPERM || error == EACCES || error == EXDEV;
}

// The usual way: a complete new file takes the old one's place by a rename,
// so a failure or a kill leaves the old content or the new, never a mix.
// False, with the file's content unchanged, when that way is closed and the
// file must be written in place: no new file can be made in the folder, it could not be
// given the old one's owner and group, or it could not take the old name.
bool ReplaceWithNewFile(SaveTarget& t, const Text& text, const std::string& path,
                        PendingFlush& flush) {
  const std::string target = ResolvedPath(t, path);
  if (target.empty()) return false;
  SiblingFile fresh(target, t.st.st_mode & 0777);
  if (!fresh.Valid()) return false;
  if (::fchown(fresh.Fd(), t.st.st_uid, t.st.st_gid) != 0) return false;
  if (!WriteFullyStartingWriteback(fresh.Fd(), text.data(), text.size())) throw EWriteError();
  // The mode last: a change of owner, and a write by an ordinary user, drop
  // the set-id bits.
  if (!CreatedWithMode(t.st.st_mode, flush.CreationMask()) &&
      ::fchmod(fresh.Fd(), t.st.st_mode & 07777) != 0) {
    throw EWriteError();
  }
  flush.Remember(fresh.Fd(), t.st.st_dev);
  // The old file is let go before the rename. Held open, it would become an
  // open unlinked file, which the file system must track until the close
  // (on ext4 a journaled orphan entry per save); and the lock guards nothing
  // there: a program already holding the old file writes to the replaced one
  // either way, and one that opens the name later finds the new file.
  t.fd = UniqueFd();
  if (fresh.ReplaceTarget()) return true;
  if (RenameRefused(errno)) return false;
  throw EWriteError();
}

void Save(const std::string& path, const Text& text, PendingFlush& flush) {
  SaveTarget t = OpenForWriting(path);
  const bool in_place = t.created || t.st.st_nlink > 1;
  if (!in_place && ReplaceWithNewFile(t, text, path, flush)) return;
  // A rename refused after the old file was let go: it is taken up again.
  if (!t.fd.Valid()) t = OpenForWriting(path);
  WriteInPlace(t, text, path, flush);
}

}  // namespace

void LoadTextFile(const std::string& path, TextBox& before_box) {
  try {
    struct stat st;
    const UniqueFd fd = OpenForReading(path, st);
    const RedrawOff redraw_off(before_box);
    Text text = ReadConvertedText(fd.Get(), st.st_size, path);
    if (before_box.WholeText() == text) return;
    if (!before_box.SetText(std::move(text))) throw EBoxCapacityError();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

void SaveTextFile(const std::string& path, const TextBox& after_box, PendingFlush& flush) {
  try {
    Save(path, after_box.WholeText(), flush);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

}  // namespace okikae
