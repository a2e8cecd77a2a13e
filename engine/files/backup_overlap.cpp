#include "files/backup_overlap.h"

#include <sys/stat.h>

#include <optional>
#include <unordered_map>

#include "failures/failures.h"

namespace okikae {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<ino_t>()(id.inode) ^ (std::hash<dev_t>()(id.device) << 1);
  }
};

std::optional<FileId> IdOf(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Each entry by name and by the file it names; the first of several wins.
class ListedFiles {
 public:
  explicit ListedFiles(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      by_name_.try_emplace(entry, &entry);
      if (const auto id = IdOf(entry, true)) by_file_.try_emplace(*id, &entry);
    }
  }

  // The entry whose place the backup of `entry` would take; nullptr when
  // none. A backup that is a hard link of its own file is no such entry:
  // its name is replaced and the file keeps its content.
  const std::string* Overlapping(const std::string& entry, const std::string& backup) const {
    if (const auto named = by_name_.find(backup); named != by_name_.end()) return named->second;
    const auto backup_id = IdOf(backup, false);
    if (!backup_id || backup_id == IdOf(entry, true)) return nullptr;
    const auto same = by_file_.find(*backup_id);
    return same == by_file_.end() ? nullptr : same->second;
  }

 private:
  std::unordered_map<std::string, const std::string*> by_name_;
  std::unordered_map<FileId, const std::string*, FileIdHash> by_file_;
};

}  // namespace

std::string BackupPathOf(std::string_view path) { return std::string(path) + ".bak"; }

void RefuseOverlappingBackups(const std::vector<std::string>& entries) {
  const ListedFiles listed(entries);
  for (const std::string& entry : entries) {
    const std::string backup = BackupPathOf(entry);
    if (const std::string* other = listed.Overlapping(entry, backup)) throw EBackupOverlapError(entry, *other);
  }
}

}  // namespace okikae
