#include "files/text_save.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "aligned_sink.h"
#include "content_digest.h"
#include "failures/failures.h"
#include "files/file_metadata.h"
#include "files/file_sink.h"
#include "files/file_lock.h"
#include "files/io_loops.h"
#include "files/proc_fd.h"
#include "files/recovery_copy.h"
#include "files/torn_record.h"
#include "write_refusal.h"

namespace okikae {

namespace {

constexpr mode_t kWriteBits = 0222;

// The loaded file itself (never what its name holds now) checked for the
// runner's right to write it, as opening it for writing would. The runner's
// own file with its owner's write bit needs no asking: nothing but an
// immutable or append-only flag (which the load's statx ruled out), a
// read-only mount (where no new file can be made, and the way in place
// meets the same refusal) or an owner or group that an idmapped mount
// cannot map (shown as the overflow ids, which keep the question) takes
// that right away; the mode and owner are held to the save by the change
// time.
bool RunnerMayWrite(const LoadedFile& f) {
  if (f.no_write_barring_flags && !f.runner.MayBeUnmapped(f.seen.st_uid, f.seen.st_gid) &&
      f.seen.st_uid == f.runner.uid && (f.seen.st_mode & S_IWUSR) != 0) {
    return true;
  }
  if (::faccessat(AT_FDCWD, ProcPathOf(f.file.Get()).c_str(), W_OK, AT_EACCESS) == 0) return true;
  if (errno != ENOENT) return false;
  // No /proc: the name, never followed, stands in for the file.
  return ::faccessat(f.folder.Get(), f.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// A file that may not be written, refused with the system's reason (none
// for a mode that lets nobody write), and told as read-only or, for a file
// of the kernel's own, as not a file that can be replaced at all.
[[noreturn]] void RefuseUnwritable(const LoadedFile& f, int error) {
  EFCreateError refused(f.path, error);
  const Why why = WhyNotWritable(f.file.Get());
  if (error == 0 || why == Why::NotReplaceable) refused.Explain(why);
  throw refused;
}

// The loaded file opened once more, for reading and writing: the one handle
// the way in place keeps, so that no other of ours stands in the way of a
// write lease.
UniqueFd OpenForWriting(const LoadedFile& f) {
  constexpr int kFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  return ReopenHeld(f.file.Get(), kFlags, f.folder.Get(), f.name, f.seen);
}

// The full path of `name` in the file's folder: for the recovery copy's
// record of the file, and for messages about what was left beside it.
std::string PathInFolder(const LoadedFile& f, const std::string& name) {
  std::optional<std::string> folder = KernelPathOf(f.folder.Get());
  if (!folder) {
    const auto slash = f.path.rfind('/');
    return (slash == std::string::npos ? std::string() : f.path.substr(0, slash + 1)) + name;
  }
  if (folder->back() != '/') *folder += '/';
  return *folder + name;
}

// Whose identity a new file could not keep: it has other names, or it is
// mounted over its name, or it is another user's and the runner cannot give
// a file away.
bool IdentityDemandsInPlace(const LoadedFile& f) {
  const uid_t runner = f.runner.uid;
  return f.seen.st_nlink > 1 || f.own_mount || (runner != 0 && f.seen.st_uid != runner);
}

bool FolderTakesNoNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Writes `content`, made from `old`, through a sink from `offset` on; the
// size written. Throws SinkWriteFailed.
std::uint64_t WriteContent(NewContent& content, const OldBytes& old, int fd) {
  FileSink out(fd);
  content.WriteTo(old, out);
  out.Flush();
  return out.Taken();
}

// The new file as it came out of its folder, whatever the folder gave it
// at that moment (an ACL from its default ACL, its group, its owner's
// doing or root's since any earlier file): what CarryMetadata compares with
// the old file, so that only what differs is set. Owners and groups are
// compared as shown only where none can be an id an idmapped mount cannot
// map. Empty where the file cannot be looked at: then everything is set.
std::optional<NewFileLook> LookAtNewFile(const LoadedFile& f, int fd) {
  NewFileLook look;
  if (::fstat(fd, &look.st) != 0) return std::nullopt;
  look.ids_as_they_are = !f.runner.MayBeUnmapped(look.st.st_uid, look.st.st_gid) &&
                         !f.runner.MayBeUnmapped(f.seen.st_uid, f.seen.st_gid);
  return look;
}

// The mode to make the new file with: the old file's where nobody can open
// the new file until it is complete and it needs no set-id bit (which only
// a chmod after the owner's change may give), else the runner's alone.
mode_t ModeToMakeWith(const LoadedFile& f) {
  const mode_t mode = f.seen.st_mode & 07777;
  return (mode & 07000) == 0 ? mode : 0600;
}

// The usual way's new file, complete, with everything of the old file but
// its bytes: owner, group, mode, ACL and extended attributes. Empty when
// the folder takes no new file or something of the old file could not be
// carried to the new one: the way in place is left, which keeps it all.
std::optional<NewFile> MakeNewFile(LoadedFile& f, NewContent& content, std::uint64_t& new_size,
                                   std::optional<struct stat>& made) {
  // A file without a name cannot be opened by anyone else until it is
  // complete; one with a hidden name is the runner's alone until then.
  std::optional<NewFile> fresh(std::in_place, f.folder.Get(), f.name, 0600, ModeToMakeWith(f));
  if (!fresh->Valid()) {
    if (FolderTakesNoNewFile(fresh->Error())) return std::nullopt;
    // No room or no inode left: never in place, where a failure would cost more.
    throw EFCreateError(f.path, fresh->Error());
  }
  fresh->LinkByDescriptorFirst(f.runner.links_by_descriptor);
  const int fd = fresh->Fd();
  FileBytes loaded(f.file.Get());
  DigestingBytes digested(loaded);
  const auto size = static_cast<std::uint64_t>(f.seen.st_size);
  const bool digesting = f.writers == WriterWatch::WriterBeforeTheLoad;
  try {
    ByteSource& source = digesting ? static_cast<ByteSource&>(digested) : loaded;
    new_size = WriteContent(content, OldBytes{source, size, f.path}, fd);
  } catch (const SinkWriteFailed& failed) {
    throw EWriteError(f.path, failed.error);
  }
  // A content held whole read nothing here: the load's digest stands.
  if (digesting && digested.ReadWhole(size)) f.read_digest = digested.Value();
  // Last: a write by an ordinary user drops set-id bits and capabilities.
  const std::optional<NewFileLook> look = LookAtNewFile(f, fd);
  if (look) made = look->st;
  const NewFileLook* seen = look ? &*look : nullptr;
  if (!CarryMetadata(f.file.Get(), f.seen, fd, MetadataUse::Replacement, seen).complete) {
    return std::nullopt;
  }
  return fresh;
}

// The new content made once without being kept, from the file itself (which
// our exclusive lock keeps, and the write checks unchanged): its size, and
// its pages' hashes for the record beside the old content's copy.
PageHasher MeasureInPlace(NewContent& content, const LoadedFile& f) {
  FileBytes loaded(f.file.Get());
  PageHasher measured;
  content.WriteTo(OldBytes{loaded, static_cast<std::uint64_t>(f.seen.st_size), f.path}, measured);
  return measured;
}

// The same written over the file in whole pieces (aligned_sink.h); the size
// written. Throws SinkWriteFailed.
std::uint64_t WriteInPieces(NewContent& content, const OldBytes& old, int fd) {
  FileSink out(fd);
  AlignedSink pieces(out);
  content.WriteTo(old, pieces);
  pieces.Flush();
  return out.Taken();
}

// Space for `size` bytes is reserved before the first byte is overwritten,
// so a full disk refuses the save while the old content is still whole.
void ReserveSpace(int fd, std::uint64_t size, const LoadedFile& f) {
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

// The file is as loaded: its size and times, and no writer came to it
// since (which a write through a shared mapping may leave the times
// without).
void CheckUnchanged(const LoadedFile& f) {
  struct stat now;
  if (::fstat(f.file.Get(), &now) != 0 || !Unchanged(f.seen, now) ||
      WriterCame(f.file.Get(), f.writers)) {
    throw EFChangedError(f.path);
  }
}

// Where another program had the file open for writing at the load, the
// file still reads as it did: a write through a shared mapping to a page
// it had written already moves no time stamp.
bool StillReadsAsLoaded(const LoadedFile& f) {
  return !f.read_digest ||
         ReadsAsDigested(f.file.Get(), static_cast<std::uint64_t>(f.seen.st_size), *f.read_digest);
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

// The old file, whose last name is gone: its close, which frees it, off this
// thread. The close gives its lock back too, before the file system frees
// anything; until a closing thread reaches it, only a program that waits for
// the lock of a file without a name waits a little longer.
void LetGoOfOld(LoadedFile& f, PendingFlush& flush) {
  flush.CloseRemoved(std::move(f.file));
}

// The keeper learns what the name holds now: the file it may later take back.
void TellPlaced(const LoadedFile& f, OldContentKeeper* keeper) {
  struct stat now;
  const bool known = ::fstatat(f.folder.Get(), f.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  keeper->Placed(known ? &now : nullptr);
}

bool CannotSwap(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// A file system that cannot swap two names: the check and the rename are
// two steps.
void ReplaceAfterCheck(LoadedFile& f, NewFile& fresh, PendingFlush& flush,
                       OldContentKeeper* keeper) {
  CheckNameHoldsIt(f);
  if (!StillReadsAsLoaded(f)) throw EFChangedError(f.path);
  if (!fresh.Replace(f.name)) throw EWriteError(f.path, errno);
  // The old file has no name left: a keeper can only copy it.
  if (keeper) {
    (void)keeper->TakeDisplaced(f.folder.Get(), std::string(), f.file.Get(), f.seen);
    TellPlaced(f, keeper);
  }
  LetGoOfOld(f, flush);
}

void PutNewFile(LoadedFile& f, NewFile& fresh, PendingFlush& flush, OldContentKeeper* keeper) {
  if (keeper) keeper->BeforeReplacing();
  if (!fresh.Exchange(f.name)) {
    const int error = errno;
    if (error == ENOENT) throw EFChangedError(f.path, error);
    if (CannotSwap(error)) return ReplaceAfterCheck(f, fresh, flush, keeper);
    if (error == ENOSPC || error == EDQUOT) throw EFCreateError(f.path, error);  // no name to be had
    throw EWriteError(f.path, error);
  }
  // Read again once the name is the new file's, the old file holds every
  // write made before the swap.
  if (!DisplacedIsTheLoadedFile(f, fresh) || WriterCame(f.file.Get(), f.writers) ||
      !StillReadsAsLoaded(f)) {
    // Another file, or a link, took the name since the load, or a writer
    // opened the file in the instant since the check, or wrote to it: it
    // gets its name back (and the writer the file it wrote), and the new
    // file goes.
    (void)fresh.SwapBack(f.name);
    throw EFChangedError(f.path);
  }
  // The old file's name goes while the file is still open, which is quick;
  // the freeing of its blocks comes with the last close, off this thread.
  const std::string displaced = fresh.HiddenName();
  const bool kept =
      keeper && keeper->TakeDisplaced(f.folder.Get(), displaced, f.file.Get(), f.seen);
  if (!kept && !fresh.RemoveDisplaced()) {
    // The file is saved; what is wrong is the old one, left beside it.
    throw Explained(EWriteError(f.path, errno), Why::OldFileLeft, PathInFolder(f, displaced));
  }
  if (keeper) TellPlaced(f, keeper);
  // A kept file frees nothing when it is closed, but its close still costs
  // this thread a call: the closing threads take it with the others.
  LetGoOfOld(f, flush);
}

// How an in-place write is kept apart from other programs. A write lease
// (the runner's own file, or root) is refused while another program has the
// file open, and when one opens it meanwhile the opener waits until the
// lease goes, and the break can be read back. Without a lease, the size is
// all there is: a writer that appends is caught before the file is cut.
class InPlaceGuard {
 public:
  InPlaceGuard(int fd, const std::string& path) : fd_(fd) {
    // A break is told by signal; SIGURG, ignored unless asked for, rather
    // than SIGIO, whose default would end the run.
    leased_ = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (!leased_ && (errno == EAGAIN || errno == EBUSY)) {
      throw Explained(EFCreateError(path), Why::InUse);
    }
  }
  InPlaceGuard(const InPlaceGuard&) = delete;
  InPlaceGuard& operator=(const InPlaceGuard&) = delete;
  ~InPlaceGuard() {
    if (leased_) (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
  }

  // Whether another program may have written meanwhile: one asked to open
  // the file for writing, or (without a lease) its size is not what ours
  // alone would give.
  bool OthersMayHaveWritten(off_t size_ours_gives) const {
    if (leased_) {
      // A reader that came waits for the lease and then reads the new
      // content; a writer, or a lease we cannot read back, may have written.
      const int lease = ::fcntl(fd_, F_GETLEASE);
      return lease != F_WRLCK && lease != F_RDLCK;
    }
    struct stat now;
    return ::fstat(fd_, &now) != 0 || now.st_size != size_ours_gives;
  }

 private:
  int fd_;
  bool leased_ = false;
};

// A failure in the middle: the old content goes back from its copy, unless
// another program may have written too (putting it back would cut that);
// either way the message names the copy whenever it is kept.
[[noreturn]] void FailInPlace(const LoadedFile& f, RecoveryCopy& recovery, int error,
                              bool others_wrote) {
  if (others_wrote) {
    recovery.Keep();
    throw Explained(EWriteError(f.path, error), Why::WrittenMeanwhile, recovery.FullName());
  }
  if (!recovery.CopyBack(f.file.Get())) {
    recovery.Keep();
    throw Explained(EWriteError(f.path, error), Why::CopyKept, recovery.FullName());
  }
  throw EWriteError(f.path, error);
}

// The file is saved and its copy gone, but the file beside the copy that
// named it stayed in the state folder: said, so that it is removed.
[[noreturn]] void SayPathLeft(const LoadedFile& f, const RecoveryCopy& recovery) {
  throw Explained(EWriteError(f.path, recovery.PathLeftError()), Why::CopyPathLeft,
                  recovery.PathLeft());
}

// The old content's copy, made in `made` once other programs are kept out
// and the file is checked to be the one loaded, so that a copy is left only
// for a file whose write began; with it, what the file is and what the
// write will leave (files/torn_record.h).
RecoveryCopy& CopyBeforeWriting(const LoadedFile& f, std::uint64_t new_size,
                                const std::vector<std::uint64_t>& new_pages,
                                std::optional<RecoveryCopy>& made) {
  CheckUnchanged(f);
  CheckNameHoldsIt(f);
  const int fd = f.file.Get();
  const TornRecord record{OriginOf(fd, f.seen), f.seen.st_size, static_cast<off_t>(new_size),
                          new_pages};
  RecoveryCopy& recovery = made.emplace(fd, f.seen, PathInFolder(f, f.name), f.path, record);
  CheckUnchanged(f);  // the copy holds the content loaded
  return recovery;
}

// Overwrites the file with its new content, made from the old content's
// copy, and waits for the disk; on any failure the old content is written
// back from its copy first. The copy goes last, and a copy that will not go
// is said, since a later run must not take it for an unfinished save's.
void WriteInPlace(LoadedFile& f, NewContent& content, std::uint64_t new_content_size,
                  const std::vector<std::uint64_t>& new_pages, OldContentKeeper* keeper) {
  const int fd = f.file.Get();
  if (keeper) keeper->BeforeReplacing();
  std::optional<RecoveryCopy> made;
  {
    const InPlaceGuard guard(fd, f.path);
    RecoveryCopy& recovery = CopyBeforeWriting(f, new_content_size, new_pages, made);
    ReserveSpace(fd, new_content_size, f);
    const off_t old_size = f.seen.st_size;
    const auto new_size = static_cast<off_t>(new_content_size);
    // The file takes its final length before the bytes go in, so that a
    // writer appending meanwhile lands past it, where it is seen, rather
    // than under bytes still to come.
    const off_t longest = std::max(old_size, new_size);
    // The system's reason is taken before the guard's own calls can change it.
    const auto fail = [&](off_t size_ours_gives, int error) {
      FailInPlace(f, recovery, error, guard.OthersMayHaveWritten(size_ours_gives));
    };
    if (new_size > old_size && ::ftruncate(fd, new_size) != 0) fail(old_size, errno);
    try {
      FileBytes copy(recovery.Reader());
      const OldBytes old{copy, static_cast<std::uint64_t>(old_size), f.path};
      if (WriteInPieces(content, old, fd) != new_content_size) fail(longest, EIO);
    } catch (const SinkWriteFailed& failed) {
      fail(longest, failed.error);
    } catch (const Exception& failure) {
      // The copy could not be read back as it was measured.
      fail(longest, failure.ErrorNumber() != 0 ? failure.ErrorNumber() : EIO);
    } catch (...) {
      // Anything else that stops the write (an interruption): the old
      // content goes back before it goes on.
      if (guard.OthersMayHaveWritten(longest) || !recovery.CopyBack(fd)) recovery.Keep();
      throw;
    }
    if (guard.OthersMayHaveWritten(longest)) FailInPlace(f, recovery, 0, true);
    if ((new_size < old_size && ::ftruncate(fd, new_size) != 0) || ::fdatasync(fd) != 0) {
      fail(new_size, errno);
    }
    if (guard.OthersMayHaveWritten(new_size)) FailInPlace(f, recovery, 0, true);
  }
  RecoveryCopy& recovery = *made;
  if (keeper) {
    const bool moved = keeper->TakeRecoveryCopy(recovery);
    struct stat now;
    keeper->Placed(::fstat(fd, &now) == 0 ? &now : nullptr);
    if (moved) {
      f.file.Close();
      if (!recovery.PathLeft().empty()) SayPathLeft(f, recovery);
      return;
    }
  }
  if (!recovery.Remove()) {
    if (!recovery.PathLeft().empty()) SayPathLeft(f, recovery);
    throw Explained(EWriteError(f.path, errno), Why::CopyLeft, recovery.FullName());
  }
  f.file.Close();
}

}  // namespace

PreparedSave PrepareSave(LoadedFile file, NewContent& content) {
  return OutOfMemoryAsFailure([&] {
    PreparedSave save(std::move(file));
    LoadedFile& f = save.file_;
    // A file nobody may write is refused as a read-only one, root or not.
    if ((f.seen.st_mode & kWriteBits) == 0) RefuseUnwritable(f, 0);
    if (!RunnerMayWrite(f)) RefuseUnwritable(f, errno);
    if (!f.locked_for_saving && LockRefused(f.file.Get(), LOCK_EX)) {
      throw EFCreateError(f.path, errno);
    }
    if (!IdentityDemandsInPlace(f)) {
      if (std::optional<NewFile> fresh = MakeNewFile(f, content, save.new_size_, save.made_)) {
        save.fresh_.emplace(std::move(*fresh));
        return save;
      }
    }
    // From here on the file has one handle of ours, for reading and
    // writing, and the lock moves to it; the read lease goes first, as
    // our own open for writing would break it.
    if (WriterCame(f.file.Get(), f.writers)) throw EFChangedError(f.path);
    StopWatching(f.file.Get(), f.writers);
    UniqueFd writer = OpenForWriting(f);
    if (!writer.Valid()) throw EFCreateError(f.path, errno);
    (void)::flock(f.file.Get(), LOCK_UN);
    if (LockRefused(writer.Get(), LOCK_EX)) throw EFCreateError(f.path, EWOULDBLOCK);
    f.file = std::move(writer);
    // The output overtakes the input in place: the new content is written
    // from the old content's copy, never from the file being overwritten.
    const PageHasher measured = MeasureInPlace(content, f);
    save.new_size_ = measured.Bytes();
    save.new_pages_ = measured.Pages();
    save.content_ = &content;
    return save;
  });
}

PreparedSave PrepareSave(LoadedFile file, TextView text) {
  auto content = std::make_unique<TextContent>(text);
  PreparedSave save = PrepareSave(std::move(file), *content);
  if (save.content_) save.content_ = content.get();
  save.text_ = std::move(content);
  return save;
}

struct stat PreparedSave::Replacement() const {
  struct stat replacement = file_.seen;
  if (fresh_ && made_) {
    replacement = *made_;
  } else if (fresh_ && ::fstat(fresh_->Fd(), &replacement) != 0) {
    throw EWriteError(file_.path, errno);
  }
  replacement.st_size = static_cast<off_t>(new_size_);
  return replacement;
}

void PutInPlace(PreparedSave save, PendingFlush& flush) {
  OutOfMemoryAsFailure([&] {
    LoadedFile& f = save.file_;
    if (save.fresh_) {
      CheckUnchanged(f);
      PutNewFile(f, *save.fresh_, flush, save.keeper_.get());
    } else {
      WriteInPlace(f, *save.content_, save.new_size_, save.new_pages_, save.keeper_.get());
    }
    flush.Remember(f.folder.Get(), f.seen.st_dev);
  });
}

void SaveTextFile(LoadedFile file, TextView text, PendingFlush& flush) {
  PutInPlace(PrepareSave(std::move(file), text), flush);
}

}  // namespace okikae
