#pragma once
// Backups and the list they belong to: a backup must never take the place
// of a file the run has still to read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace okikae {

// The backup of a listed path: the whole path followed by ".bak"; an
// extension is never replaced.
std::string BackupPathOf(std::string_view path);

// A list's entries, held by whoever read the list, each known by its number
// in list order.
class ListedEntries {
 public:
  virtual ~ListedEntries() = default;
  virtual std::size_t Count() const = 0;
  // Valid as long as the list is.
  virtual std::string_view Entry(std::size_t number) const = 0;
};

// Throws EBackupOverlapError, naming the entry and the other entry, when
// the backup path of one entry is itself an entry, or names the same file
// (device and inode, the name itself, not a link's target) as an entry
// does (through its links). Listing FILE.bak before FILE would otherwise
// leave FILE's old text in no file at all. Entries that name nothing are
// compared by name only; a backup that is a hard link of its own entry's
// file passes (the backup replaces the name, the file keeps its content).
// Besides the list, it holds a number per entry and a device and inode
// per entry that names a file.
void RefuseOverlappingBackups(const ListedEntries& entries);
void RefuseOverlappingBackups(const std::vector<std::string>& entries);

}  // namespace okikae
