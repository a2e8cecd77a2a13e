#pragma once
// The folder a loaded file is in, held open. The files of one folder listed
// one after another share one handle (see RunGuards::OpenFolder), so that a
// run over many files of a folder opens and closes it once, not for each
// file; the handle closes with the last file that holds it. What the folder
// gives the new files made in it (its default ACL, its group, set-group-ID,
// inode flags) is not kept here: its owner or root may change it at any
// moment, so a save looks at each new file itself once it is made.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "files/inode_id.h"
#include "files/unique_fd.h"

namespace okikae {

class FolderHandle {
 public:
  // The folder's device and inode, and its parent's (its "..", as the kernel
  // walks it); none where they cannot be read.
  struct Identities {
    std::optional<InodeId> own;
    std::optional<InodeId> parent;
  };

  FolderHandle() = default;
  // A handle of one file's own.
  FolderHandle(UniqueFd fd);  // NOLINT(google-explicit-constructor): a handle is a handle

  int Get() const noexcept { return held_ ? held_->fd.Get() : -1; }
  bool Valid() const noexcept { return held_ && held_->fd.Valid(); }
  // The folder's absolute path as the kernel named it when first asked
  // (empty without /proc): asked once for all the files that share it.
  const std::optional<std::string>& KernelPath() const;
  // The folder's identities, read when first asked.
  const Identities& Ids() const;

 private:
  struct Held {
    UniqueFd fd;
    mutable std::once_flag path_asked;
    mutable std::optional<std::string> path;
    mutable std::once_flag ids_asked;
    mutable Identities ids;
  };
  std::shared_ptr<const Held> held_;
};

}  // namespace okikae
