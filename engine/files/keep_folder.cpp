#include "files/keep_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "files/mount_table.h"

namespace okikae {

namespace {

constexpr mode_t kPrivate = 0700;

KeepFolder Refused(KeepFolderState state, int error, std::string mount_point = {}) {
  KeepFolder refused;
  refused.state = state;
  refused.error = error;
  refused.mount_point = std::move(mount_point);
  return refused;
}

// The top of the mount `mount`, opened by its path in the mount table and
// checked to be that mount's top still: the path is walked anew, and by
// now another mount may sit on it, or a folder on the way may have been
// swapped for a link by whoever may write there.
UniqueFd OpenTop(const MountEntry& mount) {
  UniqueFd top(::open(mount.mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.Valid()) return top;
  const std::optional<MountOfFile> seen = MountOf(top.Get());
  if (!seen || seen->id != mount.id || !seen->is_top) {
    errno = EXDEV;
    return UniqueFd();
  }
  return top;
}

// What holds the name once it is open: the runner's own folder, private, on
// the top's own mount, or why not. A folder this call made gets mode 0700
// whatever the umask took from it.
KeepFolderState Check(int opened, std::uint64_t mount, bool made) {
  const std::optional<MountOfFile> seen = MountOf(opened);
  if (!seen || seen->id != mount || seen->is_top) return KeepFolderState::OtherMount;
  struct stat st;
  if (::fstat(opened, &st) != 0 || !S_ISDIR(st.st_mode)) return KeepFolderState::NotFolder;
  if (st.st_uid != ::geteuid()) return KeepFolderState::NotOwn;
  if (made && (st.st_mode & 07777) != kPrivate && ::fchmod(opened, kPrivate) == 0) {
    return KeepFolderState::Usable;
  }
  if ((st.st_mode & 077) != 0) return KeepFolderState::Open;
  return KeepFolderState::Usable;
}

// Why the name would not open as a folder: what holds it, where that can be
// told (another user's private folder does not open for the runner), else
// the system's reason.
KeepFolderState WhyNotOpened(int top, const std::string& name) {
  struct stat st;
  if (::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return KeepFolderState::CannotMake;
  if (!S_ISDIR(st.st_mode)) return KeepFolderState::NotFolder;
  if (st.st_uid != ::geteuid()) return KeepFolderState::NotOwn;
  return KeepFolderState::CannotMake;
}

}  // namespace

std::string KeepFolderName(uid_t uid) {
  return std::string(kKeepFolderStem) + std::to_string(uid);
}

MountTop OpenMountTopOf(int fd) {
  MountTop top;
  const std::optional<MountOfFile> mount = MountOf(fd);
  if (!mount) {
    top.error = errno;
    return top;
  }
  top.id = mount->id;
  const std::optional<MountEntry> entry = FindMount(mount->id);
  if (!entry) {
    top.error = ENOENT;
    return top;
  }
  top.mount_point = entry->mount_point;
  top.fd = OpenTop(*entry);
  if (!top.fd.Valid()) top.error = errno;
  return top;
}

KeepFolder OpenKeepFolderFor(int folder, MakeIfMissing make) {
  const MountTop top = OpenMountTopOf(folder);
  if (!top.fd.Valid()) return Refused(KeepFolderState::NoMountTop, top.error, top.mount_point);
  const std::string& mount_point = top.mount_point;
  const std::string name = KeepFolderName(::geteuid());
  bool made = false;
  if (make == MakeIfMissing::Yes) {
    made = ::mkdirat(top.fd.Get(), name.c_str(), kPrivate) == 0;
    if (!made && errno != EEXIST) {
      return Refused(KeepFolderState::CannotMake, errno, mount_point);
    }
  }
  UniqueFd opened(::openat(top.fd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.Valid()) {
    const int error = errno;
    if (error == ENOENT && make == MakeIfMissing::No) {
      return Refused(KeepFolderState::Absent, error, mount_point);
    }
    const KeepFolderState why = WhyNotOpened(top.fd.Get(), name);
    return Refused(why, why == KeepFolderState::CannotMake ? error : 0, mount_point);
  }
  const KeepFolderState state = Check(opened.Get(), top.id, made);
  if (state != KeepFolderState::Usable) return Refused(state, 0, mount_point);
  KeepFolder found;
  found.state = state;
  found.mount_point = mount_point;
  found.fd = std::move(opened);
  return found;
}

}  // namespace okikae
