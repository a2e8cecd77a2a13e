#include "engine/text_load.h"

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

#include "engine/failures.h"
#include "engine/io_loops.h"
#include "engine/line_breaks.h"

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

// The file's status and the mount it sits on, in one call where the system
// knows statx; 0 for the mount where it does not.
bool StatWithMount(int fd, struct stat& st, std::uint64_t& mount) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) {
    mount = 0;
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
  mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  return true;
}

std::uint64_t MountOf(int fd) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0) return 0;
  return (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
}

// Opening never blocks (a FIFO, a device) and never follows a link at the
// name: a link is resolved once, by the caller, and then held.
int OpenInFolder(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The folder and the file, opened in that order so that the file is the
// one the held folder names. Empty `file` when the name is a link.
void OpenPlace(LoadedFile& loaded, const Place& place) {
  if (place.name.empty()) throw EFOpenError(loaded.path, EISDIR);
  loaded.folder = UniqueFd(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!loaded.folder.Valid()) throw EFOpenError(loaded.path, errno);
  loaded.name = place.name;
  const int fd = OpenInFolder(loaded.folder.Get(), loaded.name);
  const int error = errno;
  loaded.file = UniqueFd(fd);
  if (fd < 0 && error != ELOOP) throw EFOpenError(loaded.path, error);
}

// A listed symbolic link leads to the file it names now; the save writes
// that file and leaves the link a link.
void FollowLink(LoadedFile& loaded) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(loaded.path.c_str(), nullptr),
                                                         &std::free);
  if (!real) throw EFOpenError(loaded.path, errno);
  OpenPlace(loaded, PlaceOf(real.get()));
  // Replaced by another link since it was resolved.
  if (!loaded.file.Valid()) throw EFOpenError(loaded.path, ELOOP);
}

// Locks are advisory: another program's lock refuses us, but a file system
// that keeps no locks at all (some network ones) does not stop the run.
bool LockRefused(int fd, int operation) {
  return ::flock(fd, operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// A writer's lock refuses the load; only a regular file passes, so nothing
// is ever read for ever.
LoadedFile OpenForLoading(const std::string& path) {
  LoadedFile loaded;
  loaded.path = path;
  OpenPlace(loaded, PlaceOf(path));
  if (!loaded.file.Valid()) FollowLink(loaded);
  std::uint64_t mount = 0;
  if (!StatWithMount(loaded.file.Get(), loaded.seen, mount)) throw EFOpenError(path, errno);
  if (!S_ISREG(loaded.seen.st_mode)) throw EFOpenError(path, S_ISDIR(loaded.seen.st_mode) ? EISDIR : 0);
  if (LockRefused(loaded.file.Get(), LOCK_SH)) throw EFOpenError(path, EWOULDBLOCK);
  loaded.own_mount = mount != 0 && mount != MountOf(loaded.folder.Get());
  return loaded;
}

// The file's bytes, made CR LF. Only texts the boxes can hold whole pass. The
// bytes are read into the text itself, which stays the text when its line
// breaks are all CR LF; otherwise the read bytes are gone before the text is
// handed on, so at most the raw and the converted copy live at once.
Text ReadConvertedText(int fd, off_t size, const std::string& path) {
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
  return WithNormalizedLineBreaks(std::move(raw));
}

}  // namespace

LoadedFile LoadTextFile(const std::string& path, TextBox& before_box) {
  return OutOfMemoryAsFailure([&] {
    LoadedFile loaded = OpenForLoading(path);
    const RedrawOff redraw_off(before_box);
    Text text = ReadConvertedText(loaded.file.Get(), loaded.seen.st_size, path);
    if (before_box.WholeText() != text && !before_box.SetText(std::move(text))) {
      throw EBoxCapacityError();
    }
    return loaded;
  });
}

}  // namespace okikae
