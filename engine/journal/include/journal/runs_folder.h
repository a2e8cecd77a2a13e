#pragma once
// The runs folder, "runs" in the runner's state folder (files/state_folder.h):
// one folder for each run kept, named after its start in UTC,
// "YYYYMMDD-HHMMSS" (with "-2", "-3", ... for a second run in the same
// second), so that names sort as the runs began.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/unique_fd.h"
#include "journal/journal_settings.h"

namespace okikae::journal {

// The runs folder, made (0700) where missing. Throws EFCreateError naming
// the folder when the state folder is not the runner's alone or the folder
// cannot be made.
UniqueFd OpenRunsFolder();
// The same, or an invalid handle (errno set) when there is none yet: for
// reading, which must not make folders.
UniqueFd OpenRunsFolderIfAny();
// Its full path, for messages.
std::string RunsFolderPath();

// The kept runs' names, oldest first.
std::vector<std::string> RunIds(int runs);
// The bytes a run entry holds on the disk.
std::uint64_t EntryBytes(int runs, const std::string& id);
// Removes a run entry and all it holds. False with errno.
bool RemoveEntry(int runs, const std::string& id);
// Whether a run entry's run is going on: it holds its journal locked.
bool EntryInUse(int runs, const std::string& id);

// Removes the oldest runs beyond `settings`' count and size, never `keep`
// (the run just done) nor a run going on. The names of the runs removed.
std::vector<std::string> PruneRuns(int runs, const JournalSettings& settings,
                                   std::string_view keep);

}  // namespace okikae::journal
