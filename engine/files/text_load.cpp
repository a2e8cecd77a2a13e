#include "files/text_load.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "failures/failures.h"
#include "content_digest.h"
#include "files/file_lock.h"
#include "files/io_loops.h"
#include "files/leftover_copy.h"
#include "text/line_breaks.h"
#include "files/proc_fd.h"
#include "text/process_text_model.h"

namespace okikae {

namespace {

struct Place {
  std::string folder;
  std::string name;
};

// "dir/a.txt" is "dir/" and "a.txt"; "a.txt" is "." and "a.txt". A path
// that ends in a slash names no file: its name is empty.
Place PlaceOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

// What the file's statx says of its mount: the mount's id (0 where unknown),
// and whether the file is the root of that mount, where the kernel says so.
struct MountSeen {
  std::uint64_t id = 0;
  std::optional<bool> root;
  bool no_write_barring_flags = false;  // neither immutable nor append-only, as statx says
};

// The file's status and its mount, in one call where the system knows
// statx; nothing of the mount where it does not.
bool StatWithMount(int fd, struct stat& st, MountSeen& mount) {
  struct statx sx;
  mount = {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) {
    return ::fstat(fd, &st) == 0;
  }
  st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_blksize = sx.stx_blksize;
  st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  if (sx.stx_mask & STATX_MNT_ID) mount.id = sx.stx_mnt_id;
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    mount.root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  constexpr std::uint64_t kBarring = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  mount.no_write_barring_flags =
      (sx.stx_attributes_mask & kBarring) == kBarring && (sx.stx_attributes & kBarring) == 0;
  return true;
}

std::uint64_t MountOf(int fd) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0) return 0;
  return (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
}

// Whether the file, found by its name in `folder`, is mounted over that
// name. A lookup leaves the folder's mount only where a mount sits on the
// name, and then lands on that mount's root: so the file is on another
// mount than its folder exactly when it is a mount's root, which its own
// statx told where the kernel knows the attribute. Elsewhere the two mounts
// are compared.
bool MountedOverItsName(const MountSeen& mount, int folder) {
  if (mount.root) return *mount.root;
  return mount.id != 0 && mount.id != MountOf(folder);
}

// The kind of file that is refused before anything opens it: opening a FIFO
// could block, or wake a writer that waits for a reader.
Why NotARegularFile(mode_t mode) {
  if (S_ISFIFO(mode)) return Why::IsFifo;
  if (S_ISSOCK(mode)) return Why::IsSocket;
  return Why::IsDevice;
}

// The file, found but not opened for reading: the kernel walks the name (its
// rules for links apply, as they do to `cat`), and O_PATH neither blocks nor
// wakes anyone.
UniqueFd FindFile(int folder, const std::string& name, bool follow, const std::string& path) {
  const int flags = O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  UniqueFd found(::openat(folder, name.c_str(), flags));
  if (!found.Valid()) throw EFOpenError(path, errno);
  return found;
}

// The found file opened for reading: the very file, whatever its name holds
// by now. Without /proc, the name is opened again and must hold it still.
UniqueFd OpenFound(const UniqueFd& found, const struct stat& st, int folder, const std::string& name,
                   const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  UniqueFd file = ReopenHeld(found.Get(), kFlags, folder, name, st);
  if (!file.Valid()) throw EFOpenError(path, errno);
  return file;
}

// The folder that holds the file a link led to, found from what the kernel
// opened (never by resolving the link here), and only if its entry still
// holds that file.
void FindFolderOfLinked(LoadedFile& loaded, const UniqueFd& found) {
  const auto refuse = [&] { throw Explained(EFOpenError(loaded.path), Why::FolderNotFound); };
  const std::optional<std::string> kernel_path = KernelPathOf(found.Get());
  if (!kernel_path || kernel_path->size() < 2) refuse();
  const std::string& real = *kernel_path;
  const auto slash = real.rfind('/');
  loaded.folder = UniqueFd(::open(slash == 0 ? "/" : real.substr(0, slash).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  loaded.name = real.substr(slash + 1);
  struct stat at_name;
  if (!loaded.folder.Valid() ||
      ::fstatat(loaded.folder.Get(), loaded.name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameInode(at_name, loaded.seen)) {
    refuse();
  }
}

// "file/" names no file: the kernel says why ("Not a directory"), or it is a
// folder.
[[noreturn]] void RefuseNameless(const std::string& path) {
  const UniqueFd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
  throw EFOpenError(path, found.Valid() ? EISDIR : errno);
}

// The folder first, then the file in it, so that the file is the one the
// held folder names; a listed link is followed by the kernel, once, and the
// folder is then the one that holds what it led to. Only a regular file is
// found at all; so is not one that a copy of an unfinished save stands for,
// nor one the run must never rewrite (known by the folder that holds it,
// which for a link is the folder of what it led to).
FoundFile FindForLoading(const std::string& path, const RunGuards& guards) {
  FoundFile found;
  LoadedFile& loaded = found.loaded;
  loaded.path = path;
  loaded.runner = guards.TheRunner();
  const Place place = PlaceOf(path);
  if (place.name.empty()) RefuseNameless(path);
  loaded.folder = guards.OpenFolder(place.folder);
  if (!loaded.folder.Valid()) throw EFOpenError(path, errno);
  loaded.name = place.name;

  found.handle = FindFile(loaded.folder.Get(), loaded.name, false, path);
  MountSeen mount;
  if (!StatWithMount(found.handle.Get(), loaded.seen, mount)) throw EFOpenError(path, errno);
  const bool linked = S_ISLNK(loaded.seen.st_mode);
  if (linked) {
    found.handle = FindFile(loaded.folder.Get(), loaded.name, true, path);
    if (!StatWithMount(found.handle.Get(), loaded.seen, mount)) throw EFOpenError(path, errno);
  }
  if (S_ISDIR(loaded.seen.st_mode)) throw EFOpenError(path, EISDIR);
  if (!S_ISREG(loaded.seen.st_mode)) {
    throw Explained(EFOpenError(path), NotARegularFile(loaded.seen.st_mode));
  }
  if (linked) FindFolderOfLinked(loaded, found.handle);
  guards.Protected().RefuseIfProtected(path, InodeOf(loaded.seen), loaded.folder);
  found.leftover_copies = guards.LeftoverCopiesOf(loaded.seen.st_dev, loaded.seen.st_ino);
  loaded.no_write_barring_flags = mount.no_write_barring_flags;
  loaded.own_mount = MountedOverItsName(mount, loaded.folder.Get()) ||
                     guards.MountedElsewhere(loaded.seen.st_dev, loaded.seen.st_ino);
  return found;
}

// A file whose inode number a copy in the state folder is named after: the
// copy's record tells whether it is this file's. A file that another took
// the number of goes on as any file; the file the cut save left is refused
// with the advice to put its old content back, one changed since without
// it, and one the copy cannot tell (an earlier version made it) is refused
// too, the copy named, since only a person can tell then.
void RefuseIfLeftUnfinished(const LoadedFile& loaded, const std::string& copy) {
  switch (MatchLeftover(copy, loaded.file.Get(), loaded.seen)) {
    case LeftoverMatch::OtherFile: return;
    case LeftoverMatch::AsCutLeft: throw Explained(EFOpenError(loaded.path), Why::LeftoverCopy, copy);
    case LeftoverMatch::ChangedSince:
      throw Explained(EFOpenError(loaded.path), Why::LeftoverCopyChanged, copy);
    case LeftoverMatch::Unrecorded:
      throw Explained(EFOpenError(loaded.path), Why::LeftoverCopyUnrecorded, copy);
  }
}

// The found file opened: the very file found, whatever its name holds by
// now; a writer's lock refuses it.
LoadedFile OpenForLoading(FoundFile found, LoadLock lock) {
  LoadedFile loaded = std::move(found.loaded);
  loaded.file = OpenFound(found.handle, loaded.seen, loaded.folder.Get(), loaded.name, loaded.path);
  found.handle.Close();
  for (const std::string& copy : found.leftover_copies) RefuseIfLeftUnfinished(loaded, copy);
  loaded.locked_for_saving = lock == LoadLock::ForSaving;
  if (LockRefused(loaded.file.Get(), loaded.locked_for_saving ? LOCK_EX : LOCK_SH)) {
    throw EFOpenError(loaded.path, EWOULDBLOCK);
  }
  // Before the first byte is read: every writer that comes later is seen.
  loaded.writers = WatchForWriters(loaded.file.Get());
  return loaded;
}

LoadedFile OpenForLoading(const std::string& path, const RunGuards& guards, LoadLock lock) {
  return OpenForLoading(FindForLoading(path, guards), lock);
}

// The file's bytes, made CR LF. Only texts below 2 GiB without a NUL byte pass. The
// bytes are read into the text itself, which stays the text when its line
// breaks are all CR LF; otherwise the read bytes are gone before the text is
// handed on, so at most the raw and the converted copy live at once.
Text ReadConvertedText(LoadedFile& file, const TextModel& model) {
  const int fd = file.file.Get();
  const off_t size = file.seen.st_size;
  const std::string& path = file.path;
  if (static_cast<std::uint64_t>(size) > kLargestText) {
    throw EFReadError(path, EFReadError::Reason::TooLarge);
  }
  const auto count = static_cast<std::size_t>(size);
  Text raw(count, '\0');
  if (ReadFully(fd, raw.data(), count) != count) {
    throw EFReadError(path, EFReadError::Reason::ShortRead, errno);
  }
  if (std::memchr(raw.data(), '\0', count) != nullptr) {
    throw EFReadError(path, EFReadError::Reason::HoldsNul);
  }
  if (file.writers == WriterWatch::WriterBeforeTheLoad) {
    ContentDigest digest;
    digest.Add(raw);
    file.read_digest = digest.Value();
  }
  return WithNormalizedLineBreaks(model, std::move(raw));
}

}  // namespace

LoadedText LoadTextFile(const std::string& path, const TextModel& model, const RunGuards& guards,
                        LoadLock lock) {
  return OutOfMemoryAsFailure([&] { return LoadFoundFile(FindForLoading(path, guards), model, lock); });
}

LoadedFile OpenTextFile(const std::string& path, const RunGuards& guards, LoadLock lock) {
  return OutOfMemoryAsFailure([&] { return OpenForLoading(path, guards, lock); });
}

FoundFile FindTextFile(const std::string& path, const RunGuards& guards) {
  return OutOfMemoryAsFailure([&] { return FindForLoading(path, guards); });
}

LoadedText LoadFoundFile(FoundFile found, const TextModel& model, LoadLock lock) {
  return OutOfMemoryAsFailure([&] {
    LoadedFile file = OpenForLoading(std::move(found), lock);
    Text text = ReadConvertedText(file, model);
    return LoadedText{std::move(file), std::move(text)};
  });
}

LoadedFile OpenFoundFile(FoundFile found, LoadLock lock) {
  return OutOfMemoryAsFailure([&] { return OpenForLoading(std::move(found), lock); });
}

LoadedText LoadTextFile(const std::string& path) {
  return LoadTextFile(path, ProcessTextModel(), RunGuards::Gather());
}

}  // namespace okikae
