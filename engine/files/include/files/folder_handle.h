#pragma once
// The folder a loaded file is in, held open. The files of one folder listed
// one after another share one handle (see RunGuards::OpenFolder), so that a
// run over many files of a folder opens and closes it once, not for each
// file; the handle closes with the last file that holds it.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "files/inode_id.h"
#include "files/unique_fd.h"

namespace okikae {

// What makes a new file in the folder start out as it does: its owner, its
// group and set-group-ID bit (a new file takes the folder's group when it is
// set), and whether it holds a default ACL for new files to inherit.
struct FolderFacts {
  uid_t owner = 0;
  gid_t group = 0;
  bool set_group_id = false;
  bool default_acl = true;
};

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
  // The folder's facts, read when first asked (unknown where they cannot
  // be read). They hold for the run only where the folder is the runner's
  // own: nobody else may change them meanwhile.
  const std::optional<FolderFacts>& Facts() const;
  // Whether new files made here hold no inode flag to clear (see
  // NewFilesHoldNoCarriedFlags), asked when first needed.
  bool NewFilesUnflagged() const;
  // The folder's identities, read when first asked.
  const Identities& Ids() const;

 private:
  struct Held {
    UniqueFd fd;
    mutable std::once_flag path_asked;
    mutable std::optional<std::string> path;
    mutable std::once_flag facts_asked;
    mutable std::optional<FolderFacts> facts;
    mutable std::once_flag flags_asked;
    mutable bool new_files_unflagged = false;
    mutable std::once_flag ids_asked;
    mutable Identities ids;
  };
  std::shared_ptr<const Held> held_;
};

}  // namespace okikae
