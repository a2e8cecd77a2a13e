#pragma once
// A kept run, as an undo takes it back: its entry read, each file's old
// content found, and what the undo did marked in its journal (UndoneRecord,
// RewrittenRecord, and for a rollback finished late, its end). The entry's
// file names and the records' lines are the journal's own (run_entry.h,
// records.h): whoever takes a run back goes through this.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/unique_fd.h"
#include "journal/kept_elsewhere.h"
#include "journal/records.h"
#include "journal/run_entry.h"
#include "journal/run_journal.h"

namespace okikae::journal {

// A file's old content, open.
struct OldContent {
  UniqueFd fd;
  off_t size = 0;
  // Where it was found beside its file, under the hidden name a swap gave
  // it (a kill came between the swap and its move into the entry), or in
  // the state folder: that name goes once the file has its old content back.
  UniqueFd left_in;
  std::string left_name;
  bool recovery_copy = false;  // in the state folder, with its file's path beside it
};

class KeptRun {
 public:
  // The kept run `id` in the runs folder `runs`, its journal read. Throws
  // EFOpenError naming the entry where there is no such run (or `id` is no
  // run's name) or its journal does not read.
  static KeptRun Open(int runs, const std::string& id);
  // A run's own journal, read back for its rollback: the marks go to it.
  static KeptRun OwnRun(RunJournal& journal);
  // Whether kept run `id` was to go all or nothing and never ended: taking
  // it back finishes its rollback (read from the journal's head first, so
  // that a run going each file for itself costs no reading of its files).
  static bool UnfinishedAllOrNothing(int runs, const std::string& id);

  KeptRun(KeptRun&&) = default;
  KeptRun& operator=(KeptRun&&) = default;

  const RunEntry& Entry() const noexcept { return entry_; }
  const std::string& Id() const noexcept { return entry_.id; }

  // Whether a file the journal tells only as about to be replaced holds
  // what the run wrote (RewrittenBeforeItsRecord).
  bool RewrittenUntold(const JournalFile& file) const;
  // Whether any file could be put back (StillToPutBack).
  bool AnyToPutBack() const;
  // The old content of `file`: its copy or old file in the entry, else its
  // old file at the place its record names at the top of its own mount
  // (journal/kept_elsewhere.h), else, for a file that was not rewritten in
  // place, the old file left beside it. Throws Explained(EFOpenError naming
  // the file, Why::NotKept, the run). Any thread may ask.
  OldContent OldContentOf(const JournalFile& file) const;

  // Takes the run's journal for this undo's marks, held locked while this
  // lives, so that two undos of one run never both write; `by` is the run
  // the marks name. Throws EFOpenError naming the entry, explained as
  // Why::RunInUse where another run holds it.
  void Hold(const std::string& by);
  // File `number` of the run holds its old content again.
  void MarkUndone(std::size_t number);
  // File `number` holds what the run wrote again, now known as `now` (an
  // undo in place that failed wrote it back, which moved its times). A
  // rollback does not tell it: its run ends rolled back.
  void MarkRewritten(std::size_t number, const struct stat& now);
  // The marks so far written, without waiting for the disk: an undo ending
  // by a signal.
  void WritePending() noexcept;
  // The marks on the disk, ended by `how` where given. Throws EWriteError
  // naming the entry (or, for a run's own journal, as RunJournal::End).
  void Flush(std::optional<RunEnd> how = std::nullopt);

 private:
  KeptRun(UniqueFd folder, RunEntry entry, RunJournal* own);
  std::string EntryPath() const;
  void Mark(const Record& record);

  UniqueFd folder_;
  RunEntry entry_;
  RunJournal* own_ = nullptr;  // a rollback's: the marks go there
  UniqueFd held_;              // an undo's: the journal, locked
  std::string by_;
  std::string pending_;  // marks not yet written
  // The run's folders at other mounts' tops, found once each.
  std::unique_ptr<KeptRunFolders> kept_elsewhere_;
};

}  // namespace okikae::journal
