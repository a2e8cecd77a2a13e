#pragma once
// The journal of a run being made: a new run entry in the runs folder, with
// a record of each file before its new content takes its place, and the old
// content kept beside it rather than removed.
//
// A file's record reaches the disk before the file is replaced (the flush is
// shared by the records written meanwhile, such as those of files made ready
// ahead), so a power loss never leaves a rewritten file without its way back;
// for a file on a file system that a restart empties (a tmpfs) no power loss
// can, and its record is only written to the journal's file, where a kill
// finds it.
// The old file is moved into the run entry where the state folder shares its
// mount, and elsewhere into the run's folder in the keep folder at the top
// of the file's own mount (journal/kept_elsewhere.h): one rename, nothing
// copied, no blocks freed on the run's path. Where no keep folder can be
// had, it is copied into the entry up to a size limit. Kept files never take a
// file system below a floor of free space; past it, or past the limit, the
// old content goes as without a journal, and the run says which files
// cannot be undone.
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "files/old_content_keeper.h"
#include "files/unique_fd.h"
#include "journal/journal_settings.h"
#include "journal/keep_refusal.h"
#include "journal/records.h"
#include "journal/run_entry.h"

namespace okikae::journal {

class FreeSpace;
class JournalFlusher;
class MountKeeps;
class RemovalsAfterFlush;

struct RunHeader {
  std::string search;
  std::string replacement;
  bool all_or_nothing = false;
  std::string undoes;  // for an undo: the run it takes back
};

class RunJournal {
 public:
  // A new run entry, its first records on the disk, its journal held locked
  // for as long as this lives. Throws EFCreateError naming the runs folder.
  static std::unique_ptr<RunJournal> Begin(const RunHeader& header, const JournalSettings& settings);
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;
  ~RunJournal();

  const std::string& Id() const noexcept { return id_; }
  int EntryFolder() const noexcept { return entry_.Get(); }

  // A keeper for the save of the file described by `file`, whose new content
  // `replacement` will hold (PreparedSave::Replacement). Writes the file's
  // record, not yet flushed; any thread may call it.
  std::unique_ptr<OldContentKeeper> KeeperFor(const LoadedFile& file, const struct stat& replacement);

  // How many files this run has saved so far.
  std::size_t SavedCount() const;
  // The saved files whose old content was not kept (the first
  // kMostNotKeptTold of them), and how many there were in all.
  std::vector<JournalFile> NotKept() const;
  std::size_t NotKeptCount() const;
  static constexpr std::size_t kMostNotKeptTold = 1000;
  // The keep folders this run could not keep old files in, once each.
  std::vector<KeepRefusal> KeepFolderRefusals() const;
  // The run as its journal tells it so far, read back from the disk: the
  // journal holds the files' records, not the memory, however long the list.
  // A journal that can no longer be flushed is read as far as it was written.
  RunEntry ReadBack();
  // Records that this run's own file `number` was put back (by the rollback
  // of a run that goes all or nothing).
  void MarkUndone(std::size_t number);
  // Writes the records not yet written, without waiting for the disk: for a
  // run about to end by a signal.
  void WritePending() noexcept;
  // The run's last records, flushed with the entry: the bytes it kept, and
  // how it ended. Throws EWriteError
  // naming the journal when they cannot be flushed; Finished is then taken
  // off the journal again (the run reads as unfinished), any other end is
  // left to reach it if it can. A run does not finish while the old contents
  // copied into the entry cannot be flushed: EWriteError naming the entry,
  // explained as Why::NotFlushed, before any record is added.
  void End(RunEnd how);

 private:
  class Keeper;
  friend class Keeper;
  RunJournal(UniqueFd runs, std::string id, UniqueFd entry, UniqueFd journal,
             const JournalSettings& settings);
  static std::unique_ptr<RunJournal> BeginIn(UniqueFd runs, const std::string& id,
                                             const RunHeader& header,
                                             const JournalSettings& settings, std::time_t now);

  // Appends a record (JournalFlusher::Append); returns its end's place.
  std::uint64_t Append(const Record& record, bool urgent = false);
  // Whether the file system of the loaded file keeps it over a restart, so
  // that its way back must be on the disk before it changes.
  bool KeepsOverARestart(const LoadedFile& file);
  void AddKept(std::uint64_t size);
  // `urgent`: the record goes to the disk at once.
  void Saved(const JournalFile& file, bool urgent);

  const JournalSettings settings_;
  UniqueFd runs_;
  const std::string id_;
  UniqueFd entry_;
  // The parts, each with its own lock where any thread may call it.
  std::unique_ptr<JournalFlusher> records_;        // the records, to the disk
  std::unique_ptr<FreeSpace> free_space_;          // the entry's floor of free space
  std::unique_ptr<RemovalsAfterFlush> removals_;   // old names that wait for the copies
  std::unique_ptr<MountKeeps> mount_keeps_;        // the old files of other mounts

  mutable std::mutex mutex_;  // everything below
  std::size_t next_number_ = 1;
  std::size_t saved_count_ = 0;
  std::vector<JournalFile> not_kept_;
  std::size_t not_kept_count_ = 0;
  std::uint64_t kept_bytes_ = 0;  // the old contents kept so far
  // The files' file systems asked so far, by device: whether each keeps
  // its files over a restart.
  std::vector<std::pair<dev_t, bool>> durable_devices_;
};

}  // namespace okikae::journal
