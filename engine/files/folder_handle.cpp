#include "files/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "files/inode_flags.h"
#include "files/proc_fd.h"

namespace okikae {

namespace {

std::optional<FolderFacts> ReadFacts(int folder) {
  struct stat st;
  if (::fstat(folder, &st) != 0) return std::nullopt;
  FolderFacts facts;
  facts.owner = st.st_uid;
  facts.group = st.st_gid;
  facts.set_group_id = (st.st_mode & S_ISGID) != 0;
  if (::fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) {
    facts.default_acl = true;
  } else if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) {
    facts.default_acl = false;
  } else {
    return std::nullopt;
  }
  return facts;
}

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
  std::call_once(held_->path_asked, [this] { held_->path = KernelPathOf(held_->fd.Get()); });
  return held_->path;
}

const std::optional<FolderFacts>& FolderHandle::Facts() const {
  static const std::optional<FolderFacts> kNone;
  if (!held_) return kNone;
  std::call_once(held_->facts_asked, [this] { held_->facts = ReadFacts(held_->fd.Get()); });
  return held_->facts;
}

bool FolderHandle::NewFilesUnflagged() const {
  if (!held_) return false;
  std::call_once(held_->flags_asked, [this] {
    held_->new_files_unflagged = NewFilesHoldNoCarriedFlags(held_->fd.Get());
  });
  return held_->new_files_unflagged;
}

const FolderHandle::Identities& FolderHandle::Ids() const {
  static const Identities kNone;
  if (!held_) return kNone;
  std::call_once(held_->ids_asked, [this] {
    held_->ids = {IdAt(held_->fd.Get(), ""), IdAt(held_->fd.Get(), "..")};
  });
  return held_->ids;
}

}  // namespace okikae
