/*
 * Keeps a folder's descriptor and looks up its path and identities when first asked. Each answer
 * is kept beside the descriptor, even a failed one, so later calls return it unchanged.
 */
#include "files/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "files/proc_fd.h"

namespace okikae {

namespace {

std::optional<InodeId> IdAt(int folder, const char* name) {
  struct stat st;
  if (::fstatat(folder, name, &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return InodeOf(st);
}

}  // namespace

FolderHandle::FolderHandle(UniqueFd fd) {
  auto held = std::make_shared<Held>();
  held->fd = std::move(fd);
  held_ = std::move(held);
}

const std::optional<std::string>& FolderHandle::KernelPath() const {
  static const std::optional<std::string> kNone;
  if (!held_) return kNone;
  // Threads that ask together wait for one lookup, then read the same stored answer.
  std::call_once(held_->path_asked, [this] { held_->path = KernelPathOf(held_->fd.Get()); });
  return held_->path;
}

const FolderHandle::Identities& FolderHandle::Ids() const {
  static const Identities kNone;
  if (!held_) return kNone;
  std::call_once(held_->ids_asked, [this] {
    // The parent is found from the held descriptor, not through a path.
    held_->ids = {IdAt(held_->fd.Get(), ""), IdAt(held_->fd.Get(), "..")};
  });
  return held_->ids;
}

}  // namespace okikae
