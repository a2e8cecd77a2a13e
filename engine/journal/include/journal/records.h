#pragma once
// Every record a journal holds, for the run that writes it and for every
// later reader (an undo, --list-runs, pruning): one type a record, and one
// way from it to a line and back (journal/journal_line.h escapes the
// fields). A journal is these records, in this order:
//
//   BeginsRecord         "okikae-run 1": the text is a journal of this form.
//   StartedRecord        when the run began, in seconds since the epoch.
//   ModeRecord           whether the run goes all or nothing; written third,
//                        so that a reader finds it in the journal's head.
//   UndoesRecord         for an undo only: the run it takes back.
//   SearchRecord,
//   ReplacementRecord    the two texts, byte for byte.
// then for each file the run rewrites, in the order files are made ready:
//   FileRecord           the file's path, its inode and size before and what
//                        okikae is about to write, and where its old file
//                        goes when not into the entry. On the disk before the
//                        new content takes the file's place (a tmpfs file:
//                        written to the journal's file), so that no kill or
//                        power loss leaves a rewritten file without it.
//   SavedRecord          the new content took the file's place: what it is
//                        now, and how the old content was kept (or why not).
// and, written to a run's journal by the undo that takes it back:
//   UndoneRecord         the file holds its old content again, put back by
//                        that undo (or, by the run's own rollback).
//   RewrittenRecord      an undo that failed wrote the run's content back:
//                        the file is the same again, under these times.
// and at the end:
//   KeptBytesRecord      the bytes of old content the run kept, read from
//                        the journal's tail when pruning.
//   EndedRecord          how the run ended; a journal without one is of a
//                        run still going on or killed.
//
// A record cut short by a kill, and any line that is no record, ends the
// reading there. A field added later goes at the end of its record and is
// optional for the reader (as FileRecord's old size is), so that journals
// written before still read.
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace okikae::journal {

// The form of the journal, told by its first record.
inline constexpr int kJournalVersion = 1;

// How a run ended.
enum class RunEnd {
  Finished,    // every file it was to rewrite, rewritten
  Failed,      // stopped by a failure; the files rewritten stay so
  RolledBack,  // all or nothing: every file it rewrote put back
};

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  // Known once the file is in place; a file recorded only as about to be
  // replaced (the run was killed) is known by device, inode and size.
  bool times_known = false;
  timespec mtime{};
  timespec ctime{};
};

// How the old content was kept.
enum class Kept {
  None,    // not kept: the file cannot be undone (see SavedRecord::not_kept_why)
  Moved,   // the old file itself, moved into the run entry
  Copied,  // a copy (another file system, or a file saved in place)
};

struct BeginsRecord {
  int version = kJournalVersion;
};
struct StartedRecord {
  std::int64_t seconds = 0;
};
struct ModeRecord {
  bool all_or_nothing = false;
};
struct UndoesRecord {
  std::string run;
};
struct SearchRecord {
  std::string text;
};
struct ReplacementRecord {
  std::string text;
};
struct FileRecord {
  std::size_t number = 0;  // from 1, in the order files were made ready
  std::string path;        // full, its folder as the kernel named it
  bool in_place = false;   // the file keeps its inode
  FileIdentity old;        // device and inode before the run; size when old_size_known
  bool old_size_known = false;  // journals of an earlier form did not tell it
  FileIdentity written;    // device, inode and size of what okikae writes
  // Where the old file is to be kept when not in the entry: the place at the
  // top of its own mount (journal/kept_elsewhere.h); empty for the entry. It
  // follows the old size, which is then always told.
  std::string kept_on;
};
struct SavedRecord {
  std::size_t number = 0;
  FileIdentity written;  // times unknown where the file could not be asked
  Kept kept = Kept::None;
  std::string not_kept_why;  // for Kept::None: kTooLarge, kBelowFloor, kNotCopied
};
struct UndoneRecord {
  std::size_t number = 0;
  std::string by;  // the run that put it back ("?" in journals that did not say)
};
struct RewrittenRecord {
  std::size_t number = 0;
  FileIdentity written;
};
struct KeptBytesRecord {
  std::uint64_t bytes = 0;
};
struct EndedRecord {
  RunEnd how = RunEnd::Finished;
};

using Record = std::variant<BeginsRecord, StartedRecord, ModeRecord, UndoesRecord, SearchRecord,
                            ReplacementRecord, FileRecord, SavedRecord, UndoneRecord,
                            RewrittenRecord, KeptBytesRecord, EndedRecord>;

// The record as one line, with its line break.
std::string LineOf(const Record& record);
// The record a line (without its line break) holds; none for a line that is
// no record of any kind, or one whose fields do not read.
std::optional<Record> RecordOf(std::string_view line);

// The word a journal uses for how a run ended ("finished", "failed",
// "rolled-back").
std::string_view EndWord(RunEnd how);

// The "not kept" words of SavedRecord.
inline constexpr std::string_view kTooLarge = "too-large";
inline constexpr std::string_view kBelowFloor = "free-space";
inline constexpr std::string_view kNotCopied = "not-copied";

}  // namespace okikae::journal
