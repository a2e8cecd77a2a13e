#include "files/folder_handle.h"

#include "files/proc_fd.h"

namespace okikae {

FolderHandle::FolderHandle(UniqueFd fd) {
  auto held = std::make_shared<Held>();
  held->fd = std::move(fd);
  held_ = std::move(held);
}

const std::optional<std::string>& FolderHandle::KernelPath() const {
  static const std::optional<std::string> kNone;
  if (!held_) return kNone;
  std::call_once(held_->path_asked, [this] { held_->path = KernelPathOf(held_->fd.Get()); });
  return held_->path;
}

}  // namespace okikae
