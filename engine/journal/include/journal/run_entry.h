#pragma once
// One run as its journal tells it: what it replaced by what, and for each
// file it rewrote, the file as okikae wrote it and where the old content is
// kept. A run entry is a folder in the runs folder (journal/runs_folder.h):
// "journal", the records, and "old-N", the old content of its file N.
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/records.h"

namespace okikae::journal {

inline constexpr std::string_view kJournalName = "journal";
std::string KeptName(std::size_t number);  // "old-N"

struct JournalFile {
  std::size_t number = 0;
  std::string path;       // the file's full path, its folder as the kernel named it
  bool in_place = false;  // the file kept its inode
  FileIdentity old;       // device and inode before the run, and its size
  bool old_size_known = false;  // journals of an earlier form did not tell it
  FileIdentity written;   // what okikae wrote
  bool saved = false;     // the new content took the file's place
  Kept kept = Kept::None;
  std::string not_kept_why;  // for Kept::None: kTooLarge, kBelowFloor, kNotCopied
  std::string undone_by;     // the run that put the old content back, if any
  // Where the old file was to be moved, when not into the entry: the place
  // at the top of its own mount (journal/kept_elsewhere.h). An old file
  // that could not go there is in the entry all the same.
  std::string kept_on;
};

struct RunEntry {
  std::string id;
  std::int64_t started = 0;  // seconds since the epoch
  std::string search;
  std::string replacement;
  bool all_or_nothing = false;
  std::string undoes;  // for an undo: the run it took back
  std::vector<JournalFile> files;
  std::optional<RunEnd> ended;  // none: going on, or killed
};

// Reads the journal of the run entry folder `entry`. Records that do not
// read (a line cut short by a kill) end the reading there. False when the
// journal cannot be opened or does not begin as a journal.
bool ReadRunEntry(int entry, std::string_view id, RunEntry& out);
// Only the records before the first file's, from the journal's head: what
// the run was asked to do, read without reading every file's record.
bool ReadRunHeader(int entry, std::string_view id, RunEntry& out);
// The bytes the run kept, as its journal told them at its end (read from the
// journal's tail); none for a run that did not end.
std::optional<std::uint64_t> KeptBytesAtEnd(int entry);
// The same from the journal's bytes.
bool ParseJournal(std::string_view text, std::string_view id, RunEntry& out);

// Whether a file the journal of entry folder `entry` tells only as about
// to be replaced (the run was killed, or its journal failed, before it could
// tell more) holds what the run wrote: the same inode and size, and for a
// file rewritten in place, its old content kept in the entry (kept only
// once the new content was on the disk).
bool RewrittenBeforeItsRecord(const JournalFile& file, int entry);
// Whether a file the journal tells only as about to be rewritten in place
// was cut off in the middle of its write: the copy of its old content that
// the save made is left in the state folder, and its path holds the same
// inode (an undo then checks the copy's record, files/leftover_copy.h).
bool LeftTorn(const JournalFile& file);
// Whether the run rewrote the file, as far as its journal and the file
// tell: saved, rewritten before its record could say so, or left torn.
bool Rewritten(const JournalFile& file, int entry);
// Whether the file can be put back as the journal tells it: rewritten (or
// left torn), not yet put back, with its old content kept.
bool StillToPutBack(const JournalFile& file, int entry);
// The same, and its path holds what the run wrote, or, for a file left
// torn, the same inode: what a look at the runs counts.
bool PutBackNow(const JournalFile& file, int entry);

// The file `st` tells, by device, inode and size, and by its times where
// `times_known`.
FileIdentity IdentityOf(const struct stat& st, bool times_known);

// Whether `now` is the file okikae wrote, unchanged since.
bool StillAsWritten(const FileIdentity& written, const struct stat& now);

}  // namespace okikae::journal
