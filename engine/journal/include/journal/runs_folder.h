#pragma once
// The runs folder, "runs" in the runner's state folder (files/state_folder.h):
// one folder for each run kept, named after its start in UTC,
// "YYYYMMDD-HHMMSS" (with "-2", "-3", ... for a second run in the same
// second), so that names sort as the runs began.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/protected_files.h"
#include "files/unique_fd.h"
#include "journal/journal_settings.h"

namespace okikae::journal {

// The runs folder, made (0700) where missing. Throws EFCreateError naming
// the folder when the state folder is not the runner's alone or the folder
// cannot be made.
// `made`, when given, tells whether this call made it.
UniqueFd OpenRunsFolder(bool* made = nullptr);
// Removes the runs folder if it is empty: after a first run that could not
// begin its journal, nothing stays.
void RemoveRunsFolderIfEmpty();
// The same, or an invalid handle (errno set) when there is none yet: for
// reading, which must not make folders.
UniqueFd OpenRunsFolderIfAny();
// Its full path, for messages.
std::string RunsFolderPath();

// Every folder where this program keeps old contents, added to
// `protected_files`: the state folder (the copies made before in-place
// writes), the runs folder (each run's entry one level below it), and the
// runner's keep folder at the top of each file's own mount
// (files/keep_folder.h).
void AddKeepFolders(ProtectedFiles& protected_files);

// The name for a run that begins now, in second `stem` ("YYYYMMDD-HHMMSS"):
// later than every name kept or being removed, so names keep the order in
// which runs began.
std::string NextRunId(int runs, const std::string& stem);

// The run entry `id` in the runs folder `runs`, open; invalid (errno set)
// where there is none, or `id` is a link.
UniqueFd OpenEntry(int runs, const std::string& id);

// The kept runs' names, oldest first.
std::vector<std::string> RunIds(int runs);
// The bytes a run entry holds: as its journal told them at its end, else
// counted on the disk.
std::uint64_t EntryBytes(int runs, const std::string& id);
// Removes a run entry and all it holds, the old files it keeps at other
// mounts' tops too (journal/kept_elsewhere.h). False with errno. Where the
// file system of some is not mounted now, their tops are added to
// `not_mounted` (when given) and the entry, its journal alone, is taken out
// of the kept runs as a pruned one: RemovePruned removes the rest the next
// time they are there.
bool RemoveEntry(int runs, const std::string& id, std::vector<std::string>* not_mounted = nullptr);
// Whether a run entry's run is going on: it holds its journal locked.
bool EntryInUse(int runs, const std::string& id);
// Whether the entry of a run that ended has nothing to take back: its
// journal tells of no file rewritten nor put back, and it keeps no old
// content. False where the journal cannot be read.
bool EntryRewroteNothing(int runs, const std::string& id);

// Takes the oldest runs beyond `settings`' count and size out of the kept
// runs, never `keep` (the run just done) nor a run going on: each is renamed
// ".pruned-RUN" at once (one rename), for RemovePruned to remove, whose
// freeing of blocks can wait for the disk. The names of the runs taken out.
// Throws EWriteError naming the entry that could not be taken out; it and
// the older ones stay, for a later run to prune.
std::vector<std::string> PruneRuns(int runs, const JournalSettings& settings,
                                   std::string_view keep);
// Removes what PruneRuns took out (and what an earlier one left). Whether
// anything was left to remove.
bool RemovePruned(int runs);
// Whether PruneRuns left anything to remove.
bool AnyPruned(int runs);

}  // namespace okikae::journal
