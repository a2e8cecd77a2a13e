#include "files/protected_files.h"

#include <sys/stat.h>

#include "failures/failures.h"
#include "files/backup_overlap.h"

namespace okikae {

namespace {

std::optional<InodeId> IdAtPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return InodeOf(st);
}

}  // namespace

void ProtectedFiles::AddPatternFile(InodeId file, PatternRole role) {
  pattern_files_.emplace(file, role);
}

void ProtectedFiles::AddKeepFolder(std::string path) {
  std::optional<InodeId> id = IdAtPath(path);
  keep_folders_.push_back({std::move(path), id});
}

std::optional<std::string> ProtectedFiles::KeepFolderHolding(
    const FolderHandle::Identities& folder) const {
  for (const KeepFolder& keep : keep_folders_) {
    const std::optional<InodeId> id = keep.id ? keep.id : IdAtPath(keep.path);
    if (id && (folder.own == id || folder.parent == id)) return keep.path;
  }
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
  if (keep_folders_.empty()) return;
  if (const std::optional<std::string> keep = KeepFolderHolding(folder.Ids())) {
    throw Explained(EFOpenError(path), Why::KeptOldContents, *keep);
  }
}

void RefuseListedPatternFiles(const ListedEntries& listed, const ProtectedFiles& protected_files) {
  if (!protected_files.HasPatternFiles()) return;
  for (std::size_t number = 0; number < listed.Count(); ++number) {
    const std::string path(listed.Entry(number));
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) protected_files.RefuseIfPatternFile(path, InodeOf(st));
  }
}

}  // namespace okikae
