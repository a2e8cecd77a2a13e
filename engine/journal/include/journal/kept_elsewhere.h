#pragma once
// Old files kept at the top of their own mount rather than in the run's
// entry: where the state folder is on another file system, the old file a
// save displaces is renamed into the runner's keep folder at the top of the
// mount the file is reached through (files/keep_folder.h), into a folder of
// the run's own there, "<top>/.okikae-kept-UID/RUN-XXXXXXXXXXXXXXXX", as
// "old-N", as in the entry. The file's record tells the place as
// "FSID:LASTS:FOLDER:TOP": the file system's statfs id in hex (a stick
// plugged in again may be mounted elsewhere, and is known by its id
// wherever it is), "disk" or "memory" (a tmpfs, which goes with all it holds
// when unmounted, and comes back with another id), the run's folder's name,
// and the mount's top as the mount table named it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/unique_fd.h"
#include "journal/run_entry.h"

namespace okikae::journal {

struct KeptPlace {
  std::string fsid;
  bool in_memory = false;  // its files go when it is unmounted
  std::string folder;      // the run's folder in the keep folder
  std::string top;
};
std::string PlaceField(const KeptPlace& place);
std::optional<KeptPlace> ReadPlaceField(std::string_view field);
// The statfs id of the file system of the open file `fd`, as a place tells
// it; none where the kernel does not tell it.
std::optional<std::string> FileSystemIdOf(int fd);
// Whether the file system of `fd` keeps its files in memory alone.
bool InMemory(int fd);

enum class KeptRunState {
  Open,
  Absent,      // its file system is mounted, and holds no such folder
  NotMounted,  // no mount shows its file system
};
struct KeptRunFolder {
  KeptRunState state = KeptRunState::NotMounted;
  UniqueFd top;   // the mount's top, where the file system was found
  UniqueFd keep;  // the runner's keep folder there, where it has one
  UniqueFd run;   // the run's folder in it, when Open
};
// The run's folder at `place`, opened with the kernel's walk from the top
// down, each step the runner's own folder (files/keep_folder.h): looked for
// at the top the place names, and where that holds another file system, at
// each mount of the same id.
KeptRunFolder FindKeptRun(const KeptPlace& place);

// The run folders found so far, by place, for a reader that goes through
// many files (an undo): a place is looked for once, and looked for again
// only where its folder was let go, since an undo over many file systems
// may not hold a descriptor for each (the last used stays open).
class KeptRunFolders {
 public:
  // The old content of `file`, kept at its place, open for reading; an
  // invalid handle where it is not found there.
  UniqueFd OpenOld(const JournalFile& file);

 private:
  struct Found {
    KeptRunState state = KeptRunState::NotMounted;
    UniqueFd run;  // when Open, and the last used
    std::uint64_t last_used = 0;
  };
  void CloseAllButLastUsed();

  std::mutex mutex_;
  std::map<std::string, Found> found_;  // by the place's field
  std::uint64_t uses_ = 0;
};

// Removes what a run keeps at `place`: the old files, the run's folder, and
// the keep folder too where that leaves it empty.
enum class KeptRemoval { Removed, NotMounted, Failed };
KeptRemoval RemoveKeptRun(const KeptPlace& place);
// The same for every place the journal of the entry folder `entry` tells
// of: Failed where one could not be removed (errno set), else NotMounted
// where the file system of one is not mounted now, its top then added to
// `not_mounted` (when given). A file system in memory that is not mounted
// took its files with it.
KeptRemoval RemoveKeptElsewhere(int entry, std::vector<std::string>* not_mounted);

}  // namespace okikae::journal
