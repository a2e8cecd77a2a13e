/*
 * Keeps a run from opening its own pattern files and what lies in a keep folder, by throwing an
 * error that says why. Files and folders are told apart by device and inode, so another path or a
 * link to the same file is refused as well. The pattern files are looked up first; then the file's
 * folder is compared with the keep folders added by path, and last with the one at the top of its
 * mount. The folder last found clear is remembered, so the next file from it skips that search.
 */
#include "files/protected_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "failures/failures.h"
#include "files/backup_overlap.h"
#include "files/keep_folder.h"
#include "files/mount_table.h"

namespace okikae {

namespace {

std::optional<InodeId> IdAt(int folder, const std::string& path) {
  struct stat st;
  // Flag 0 follows a link at the end, so the result is the identity of what the path leads to.
  if (::fstatat(folder, path.c_str(), &st, 0) != 0) return std::nullopt;
  return InodeOf(st);
}

// The nearest folder on `path` that is there, held open, and the rest of the
// path from it; none where not even "/" opens.
std::pair<std::shared_ptr<const UniqueFd>, std::string> NearestFolderOn(const std::string& path) {
  // For "/a/b/keep" this tries "/a/b" with the rest "keep", then "/a" with "b/keep", then "/" with
  // "a/b/keep". A path without a slash gives the empty pair.
  std::size_t slash = path.rfind('/');
  while (slash != std::string::npos) {
    UniqueFd folder(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                           O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid()) {
      return {std::make_shared<const UniqueFd>(std::move(folder)), path.substr(slash + 1)};
    }
    slash = slash == 0 ? std::string::npos : path.rfind('/', slash - 1);
  }
  return {};
}

}  // namespace

void ProtectedFiles::AddPatternFile(InodeId file, PatternRole role) {
  pattern_files_.emplace(file, role);
}

void ProtectedFiles::AddKeepFolder(std::string path) {
  KeepFolder keep{path, IdAt(AT_FDCWD, path), nullptr, {}};
  // A folder not there yet has no identity to store; with the nearest folder held open,
  // KeepFolderHolding can look again at each call and find it once it is made.
  if (!keep.id) std::tie(keep.nearest, keep.rest) = NearestFolderOn(path);
  keep_folders_.push_back(std::move(keep));
}

void ProtectedFiles::AddKeepFoldersAtMountTops() {
  if (!mount_tops_) mount_tops_ = std::make_shared<MountTops>();
}

std::optional<std::string> ProtectedFiles::KeepFolderAtTopHolding(
    const FolderHandle& folder) const {
  if (!mount_tops_) return std::nullopt;
  const std::optional<MountOfFile> mount = MountOf(folder.Get());
  if (!mount) return std::nullopt;
  std::string keep_folder;
  {
    const std::lock_guard<std::mutex> guard(mount_tops_->mutex);
    auto& known = mount_tops_->keep_folders;
    auto top = std::find_if(known.begin(), known.end(),
                            [&](const auto& seen) { return seen.first == mount->id; });
    if (top == known.end()) {
      const MountTop found = OpenMountTopOf(folder.Get());
      if (found.fd.Valid()) {
        keep_folder = found.mount_point;
        if (keep_folder.back() != '/') keep_folder += '/';
        keep_folder += KeepFolderName(::geteuid());
      }
      // An empty name is stored too, so a mount whose top cannot be opened is tried once and not
      // for each file.
      top = known.insert(known.end(), {mount->id, keep_folder});
    }
    keep_folder = top->second;
  }
  // What holds the name itself: a link there is no keep folder of the
  // runner's, and what it points to is not made one. Found by its path, the
  // folder is compared by device and inode: a path led elsewhere meanwhile
  // finds no folder of the file's.
  struct stat st;
  if (keep_folder.empty() || ::lstat(keep_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  const FolderHandle::Identities& ids = folder.Ids();
  // The file may lie in the keep folder itself or one folder below it; an identity that is not set
  // equals nothing here.
  if (ids.own == InodeOf(st) || ids.parent == InodeOf(st)) return keep_folder;
  return std::nullopt;
}

std::optional<std::string> ProtectedFiles::KeepFolderHolding(const FolderHandle& handle) const {
  const FolderHandle::Identities& folder = handle.Ids();
  {
    // Looked at by every worker for every file: none waits for another here.
    const std::shared_lock<std::shared_mutex> reading(last_clear_->mutex);
    if (folder.own && last_clear_->folder == folder.own) return std::nullopt;
  }
  for (const KeepFolder& keep : keep_folders_) {
    const std::optional<InodeId> id =
        keep.id ? keep.id : keep.nearest ? IdAt(keep.nearest->Get(), keep.rest) : std::nullopt;
    if (id && (folder.own == id || folder.parent == id)) return keep.path;
  }
  if (std::optional<std::string> keep = KeepFolderAtTopHolding(handle)) return keep;
  const std::lock_guard<std::shared_mutex> writing(last_clear_->mutex);
  // Only a clear result is stored; a folder that is kept is searched for again and refused each
  // time.
  last_clear_->folder = folder.own;
  return std::nullopt;
}

void ProtectedFiles::RefuseIfPatternFile(const std::string& path, InodeId file) const {
  const auto found = pattern_files_.find(file);
  if (found == pattern_files_.end()) return;
  const Why why = found->second == PatternRole::Search ? Why::SearchTextFile
                                                       : Why::ReplacementTextFile;
  throw Explained(EFOpenError(path), why);
}

void ProtectedFiles::RefuseIfProtected(const std::string& path, InodeId file,
                                       const FolderHandle& folder) const {
  RefuseIfPatternFile(path, file);
  if (keep_folders_.empty() && !mount_tops_) return;
  if (const std::optional<std::string> keep = KeepFolderHolding(folder)) {
    throw Explained(EFOpenError(path), Why::KeptOldContents, *keep);
  }
}

void RefuseListedPatternFiles(const ListedEntries& listed, const ProtectedFiles& protected_files) {
  if (!protected_files.HasPatternFiles()) return;
  for (std::size_t number = 0; number < listed.Count(); ++number) {
    const std::string path(listed.Entry(number));
    struct stat st;
    // stat follows links, so a listed link to a pattern file is refused too, while an entry that
    // cannot be looked at is passed over.
    if (::stat(path.c_str(), &st) == 0) protected_files.RefuseIfPatternFile(path, InodeOf(st));
  }
}

}  // namespace okikae
