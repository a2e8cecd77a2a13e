/*
 * Builds two indexes keyed by device and inode, one of copies left in the state folder and one of
 * files that are themselves mount points, and answers lookups from them. Gather fills both and
 * also sets up a one-entry cache of the last opened folder, guarded by a reader-writer lock.
 * CopiesOnly fills just the first index, so without the cache OpenFolder opens the folder at each
 * call, and MountedElsewhere answers false.
 */
#include "files/run_guards.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>

#include "files/mount_table.h"
#include "files/state_folder.h"

namespace okikae {

namespace {

using Identity = std::pair<dev_t, ino_t>;

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// A copy counts only where nobody but the runner could have made it.
void FindLeftoverCopies(uid_t runner, std::multimap<Identity, std::string>& found) {
  const std::string folder_path = StateFolderPath();
  if (folder_path.empty()) return;
  const int fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const std::unique_ptr<DIR, CloseFolder> folder(::fdopendir(fd));
  // Once fdopendir succeeds the stream owns the descriptor and closes it; only on failure is it
  // closed by hand.
  if (!folder) {
    ::close(fd);
    return;
  }
  struct stat st;
  // Mode 0700 passes; 0750 does not, as 0750 & 077 leaves 050.
  if (::fstat(fd, &st) != 0 || st.st_uid != runner || (st.st_mode & 077) != 0) return;
  while (const dirent* entry = ::readdir(folder.get())) {
    const auto identity = IdentityInCopyName(entry->d_name);
    if (!identity) continue;
    struct stat copy;
    if (::fstatat(fd, entry->d_name, &copy, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(copy.st_mode) ||
        copy.st_uid != runner) {
      continue;
    }
    found.emplace(Identity{identity->dev, identity->ino}, folder_path + "/" + entry->d_name);
  }
}

// Every mount point that is a file shows the file mounted there.
void FindMountedFiles(std::set<Identity>& found) {
  for (const MountEntry& mount : ReadMountTable()) {
    struct statx sx;
    if (::statx(AT_FDCWD, mount.mount_point.c_str(),
                AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO,
                &sx) != 0 ||
        !S_ISREG(sx.stx_mode)) {
      continue;
    }
    // statx gives the device in two halves; makedev joins them into the st_dev form that callers
    // look up.
    found.emplace(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
  }
}

}  // namespace

RunGuards RunGuards::Gather(ProtectedFiles protected_files) {
  RunGuards guards;
  guards.protected_files_ = std::move(protected_files);
  guards.runner_ = Runner::Asked();
  FindLeftoverCopies(guards.runner_.uid, guards.leftover_copies_);
  FindMountedFiles(guards.mounted_files_);
  guards.last_folder_ = std::make_shared<LastFolder>();
  return guards;
}

RunGuards RunGuards::CopiesOnly() {
  RunGuards guards;
  guards.runner_ = Runner::Asked();
  FindLeftoverCopies(guards.runner_.uid, guards.leftover_copies_);
  return guards;
}

FolderHandle RunGuards::OpenFolder(const std::string& folder) const {
  const auto open = [&] {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // errno is carried past the building of the handle, which may change it, so a caller still
    // sees why open failed.
    const int why = errno;
    FolderHandle opened(std::move(fd));
    errno = why;
    return opened;
  };
  if (!last_folder_) return open();
  {
    // Asked by every worker for every file: none waits for another here.
    const std::shared_lock<std::shared_mutex> reading(last_folder_->mutex);
    if (last_folder_->handle.Valid() && last_folder_->path == folder) return last_folder_->handle;
  }
  const std::lock_guard<std::shared_mutex> writing(last_folder_->mutex);
  // Another worker may have opened this folder between the two locks, so the cache is looked at
  // once more before opening.
  if (last_folder_->handle.Valid() && last_folder_->path == folder) return last_folder_->handle;
  FolderHandle opened = open();
  const int why = errno;
  // A failed open is not stored: the earlier folder stays in the cache.
  if (opened.Valid()) {
    last_folder_->path = folder;
    last_folder_->handle = opened;
  }
  errno = why;
  return opened;
}

std::optional<std::string> RunGuards::LeftoverCopyOf(dev_t dev, ino_t ino) const {
  const auto at = leftover_copies_.find({dev, ino});
  if (at == leftover_copies_.end()) return std::nullopt;
  return at->second;
}

std::vector<std::string> RunGuards::LeftoverCopiesOf(dev_t dev, ino_t ino) const {
  std::vector<std::string> copies;
  const auto [first, last] = leftover_copies_.equal_range({dev, ino});
  for (auto at = first; at != last; ++at) copies.push_back(at->second);
  return copies;
}

RunGuards RunGuards::WithoutLeftoverCopyOf(dev_t dev, ino_t ino) const {
  RunGuards fewer = *this;
  // Erasing by key drops every copy of that file at once; the object this is called on keeps its
  // own.
  fewer.leftover_copies_.erase({dev, ino});
  return fewer;
}

bool RunGuards::MountedElsewhere(dev_t dev, ino_t ino) const {
  return mounted_files_.count({dev, ino}) != 0;
}

}  // namespace okikae
