#pragma once
// The files a run must never rewrite, known by device and inode however a
// listed path spells them:
// - the files the run's texts were read from: rewriting one would leave the
//   replacement in the search text's file;
// - what lies in the folders where this program keeps old contents (the
//   state folder with its recovery copies, the runs folder with each run's
//   journal and old contents): rewriting one would lose an earlier run's way
//   back. A file counts as lying there when its folder, or that folder's
//   parent, is one of them: each run's entry is one level below the runs
//   folder, and a keep folder is never nested deeper;
// - what lies in the runner's keep folder at the top of the file's own mount
//   (files/keep_folder.h), in the same way.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/folder_handle.h"
#include "files/inode_id.h"
#include "files/unique_fd.h"

namespace okikae {

class ListedEntries;

// Which text a pattern file holds.
enum class PatternRole { Search, Replacement };

class ProtectedFiles {
 public:
  // A file a text was read from (the first role given to it stays).
  void AddPatternFile(InodeId file, PatternRole role);
  // A folder where old contents are kept, by its path: where it is not there
  // yet, it is looked for again at the first check of each folder, since the
  // run itself may make it (the first copy before an in-place write makes
  // the state folder), from the nearest folder on its path that is there.
  void AddKeepFolder(std::string path);
  // The runner's keep folder at the top of each listed file's own mount,
  // looked for at each check of a folder: the run itself may make it.
  void AddKeepFoldersAtMountTops();
  bool HasPatternFiles() const noexcept { return !pattern_files_.empty(); }

  // Throws EFOpenError naming `path`, and why, where the file `file`, found
  // in `folder`, is one of these.
  void RefuseIfProtected(const std::string& path, InodeId file, const FolderHandle& folder) const;
  // The same for the pattern files alone.
  void RefuseIfPatternFile(const std::string& path, InodeId file) const;

 private:
  struct KeepFolder {
    std::string path;
    std::optional<InodeId> id;  // as found when added
    // Where it was not there: the nearest folder on its path that was, and
    // the rest of the path from there (a short walk rather than a whole one
    // for each file).
    std::shared_ptr<const UniqueFd> nearest;
    std::string rest;
  };
  // The folder of the file checked last, where it lay in no keep folder:
  // the files listed after it in the same folder need no new look. A keep
  // folder made since is neither that folder nor its parent, which were
  // there before it.
  struct LastClear {
    std::shared_mutex mutex;  // the workers and the run all load
    std::optional<InodeId> folder;
  };
  // The runner's keep folder of each mount the files checked so far are
  // reached through, by mount id: its full path, empty where the mount's top
  // cannot be told (none is there either). Held by path, not open: a run
  // over many file systems may not spend a descriptor on each.
  struct MountTops {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::string>> keep_folders;
  };
  std::optional<std::string> KeepFolderHolding(const FolderHandle& folder) const;
  std::optional<std::string> KeepFolderAtTopHolding(const FolderHandle& folder) const;

  std::map<InodeId, PatternRole> pattern_files_;
  std::vector<KeepFolder> keep_folders_;
  std::shared_ptr<LastClear> last_clear_ = std::make_shared<LastClear>();
  std::shared_ptr<MountTops> mount_tops_;  // none: not asked for
};

// Looks at each entry of `listed` with stat (the kernel's walk, a link
// followed as a load follows it) and refuses a pattern file among them as
// RefuseIfPatternFile does: for a list known whole before the run writes
// anything. An entry that cannot be looked at is left to its load to tell.
void RefuseListedPatternFiles(const ListedEntries& listed, const ProtectedFiles& protected_files);

}  // namespace okikae
