#include "files/backup_overlap.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>

#include "failures/failures.h"

namespace okikae {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
  auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path, bool follow) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// An entry by the file it names.
struct ListedFile {
  FileId id;
  std::size_t number;
};

// Each entry by name and by the file it names, in sorted arrays of numbers
// rather than maps of copied names, so that a list of millions costs little
// beside itself; the first of several wins.
class ListedFiles {
 public:
  explicit ListedFiles(const ListedEntries& entries) : entries_(entries) {
    by_name_.resize(entries.Count());
    std::iota(by_name_.begin(), by_name_.end(), std::size_t{0});
    std::stable_sort(by_name_.begin(), by_name_.end(), [&](std::size_t a, std::size_t b) {
      return entries.Entry(a) < entries.Entry(b);
    });
    for (std::size_t number = 0; number < entries.Count(); ++number) {
      if (const auto id = IdOf(std::string(entries.Entry(number)), true))
        by_file_.push_back(ListedFile{*id, number});
    }
    by_file_.shrink_to_fit();
    std::sort(by_file_.begin(), by_file_.end(), [](const ListedFile& a, const ListedFile& b) {
      return std::tie(a.id, a.number) < std::tie(b.id, b.number);
    });
  }

  // The number of the entry whose place the backup of `entry` would take;
  // none when none. A backup that is a hard link of its own file is no such
  // entry: its name is replaced and the file keeps its content.
  std::optional<std::size_t> Overlapping(const std::string& entry, const std::string& backup) const {
    if (const auto named = Named(backup)) return named;
    const auto backup_id = IdOf(backup, false);
    if (!backup_id || backup_id == IdOf(entry, true)) return std::nullopt;
    const auto same = std::lower_bound(
        by_file_.begin(), by_file_.end(), *backup_id,
        [](const ListedFile& listed, const FileId& id) { return listed.id < id; });
    if (same == by_file_.end() || same->id != *backup_id) return std::nullopt;
    return same->number;
  }

 private:
  std::optional<std::size_t> Named(std::string_view name) const {
    const auto named = std::lower_bound(
        by_name_.begin(), by_name_.end(), name,
        [&](std::size_t number, std::string_view n) { return entries_.Entry(number) < n; });
    if (named == by_name_.end() || entries_.Entry(*named) != name) return std::nullopt;
    return *named;
  }

  const ListedEntries& entries_;
  std::vector<std::size_t> by_name_;  // entry numbers, by name
  std::vector<ListedFile> by_file_;   // by device and inode
};

// A list held as strings, as the tests and small callers have it.
class EntriesOfVector : public ListedEntries {
 public:
  explicit EntriesOfVector(const std::vector<std::string>& entries) : entries_(entries) {}
  std::size_t Count() const override { return entries_.size(); }
  std::string_view Entry(std::size_t number) const override { return entries_[number]; }

 private:
  const std::vector<std::string>& entries_;
};

}  // namespace

std::string BackupPathOf(std::string_view path) { return std::string(path) + ".bak"; }

void RefuseOverlappingBackups(const ListedEntries& entries) {
  const ListedFiles listed(entries);
  for (std::size_t number = 0; number < entries.Count(); ++number) {
    const std::string entry(entries.Entry(number));
    if (const auto other = listed.Overlapping(entry, BackupPathOf(entry)))
      throw EBackupOverlapError(entry, entries.Entry(*other));
  }
}

void RefuseOverlappingBackups(const std::vector<std::string>& entries) {
  RefuseOverlappingBackups(EntriesOfVector(entries));
}

}  // namespace okikae
