/*
 * Rebuilds a RunEntry from a journal's text, then tells from it and from the files now on the disk
 * what an undo can still put back. ParseRecords feeds the lines that ForEachRecord finds to an
 * EntryReader, which files each one under its file's number. ReadRunHeader and KeptBytesAtEnd read
 * only a piece of the journal, its head or its tail. The later functions weigh the recorded
 * identities against lstat, for runs killed between rewriting a file and recording it.
 */
#include "journal/run_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "files/io_loops.h"
#include "files/run_guards.h"
#include "files/unique_fd.h"
#include "journal/records.h"
#include "journal_file.h"

namespace okikae::journal {

namespace {

// What one record adds to the run entry being read; false where it cannot
// belong there (a file's record for a file never filed, a number twice):
// the reading ends.
class EntryReader {
 public:
  explicit EntryReader(RunEntry& out) : out_(out) {}

  bool operator()(const BeginsRecord&) { return false; }  // only the first
  bool operator()(const StartedRecord& r) { out_.started = r.seconds; return true; }
  bool operator()(const ModeRecord& r) { out_.all_or_nothing = r.all_or_nothing; return true; }
  bool operator()(const UndoesRecord& r) { out_.undoes = r.run; return true; }
  bool operator()(const SearchRecord& r) { out_.search = r.text; return true; }
  bool operator()(const ReplacementRecord& r) { out_.replacement = r.text; return true; }
  // Read from the journal's tail alone (KeptBytesAtEnd), when pruning.
  bool operator()(const KeptBytesRecord&) { return true; }
  bool operator()(const EndedRecord& r) { out_.ended = r.how; return true; }

  bool operator()(const FileRecord& r) {
    if (index_.count(r.number)) return false;
    // Noted before the push, so the size is the place the new file will take: a first file
    // numbered 7 gets place 0.
    index_[r.number] = out_.files.size();
    JournalFile file;
    file.number = r.number;
    file.path = r.path;
    file.in_place = r.in_place;
    file.old = r.old;
    file.old_size_known = r.old_size_known;
    file.written = r.written;
    file.kept_on = r.kept_on;
    out_.files.push_back(std::move(file));
    return true;
  }
  bool operator()(const SavedRecord& r) {
    JournalFile* file = Filed(r.number);
    if (!file) return false;
    // The file's record was written before the replacement took its place and has no times; this
    // identity takes over from it.
    file->written = r.written;
    file->kept = r.kept;
    file->not_kept_why = r.not_kept_why;
    file->saved = true;
    return true;
  }
  bool operator()(const UndoneRecord& r) {
    JournalFile* file = Filed(r.number);
    if (!file) return false;
    file->undone_by = r.by;
    return true;
  }
  // An undo that failed wrote the file's bytes back: it holds what the run
  // wrote, with other times.
  bool operator()(const RewrittenRecord& r) {
    JournalFile* file = Filed(r.number);
    if (!file) return false;
    file->written = r.written;
    return true;
  }

 private:
  // The pointer goes into a vector that the next file's record may move, so it is for use within
  // one call.
  JournalFile* Filed(std::size_t number) {
    const auto at = index_.find(number);
    return at == index_.end() ? nullptr : &out_.files[at->second];
  }

  RunEntry& out_;
  std::map<std::size_t, std::size_t> index_;  // file number -> place in out_.files
};

// Calls `each` with the records of `text` in order, up to the first line
// that is no record or is cut short, or until `each` returns false.
template <class Each>
void ForEachRecord(std::string_view text, Each&& each) {
  while (!text.empty()) {
    // The zeros after the records hold no newline, so the journal's spare room ends the loop here
    // too.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return;  // a record cut short by a kill
    std::optional<Record> record = RecordOf(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (!record || !each(*record)) return;
  }
}

}  // namespace

// The Keeper stores old content in the entry under this name, and RewrittenBeforeItsRecord looks
// for it there: number 3 gives "old-3".
std::string KeptName(std::size_t number) { return "old-" + std::to_string(number); }

namespace {

// The records of `text` into `out`; with `head_only`, those before the first
// file's.
bool ParseRecords(std::string_view text, std::string_view id, RunEntry& out, bool head_only) {
  // `out` is emptied before anything is read, so nothing of an earlier run stays in it, even on
  // false.
  out = RunEntry{};
  out.id = std::string(id);
  EntryReader reader(out);
  bool first = true;
  bool begun = false;
  ForEachRecord(text, [&](const Record& record) {
    if (!first) {
      if (head_only && std::holds_alternative<FileRecord>(record)) return false;
      return std::visit(reader, record);
    }
    // The first record must be a BeginsRecord of kJournalVersion, or the result is false. A bad
    // record further on only stops the reading: the result stays true, with what came before it.
    first = false;
    const auto* begins = std::get_if<BeginsRecord>(&record);
    begun = begins && begins->version == kJournalVersion;
    return begun;
  });
  return begun;
}

}  // namespace

bool ParseJournal(std::string_view text, std::string_view id, RunEntry& out) {
  return ParseRecords(text, id, out, false);
}

bool ReadRunEntry(int entry, std::string_view id, RunEntry& out) {
  const UniqueFd journal = OpenJournalIn(entry, O_RDONLY);
  std::string text;
  if (!journal.Valid() || !ReadToEnd(journal.Get(), text)) return false;
  return ParseJournal(text, id, out);
}

// True for a file that got its new content though the run was killed before its saved record. A
// new file shows it by its inode and size. One rewritten in place has the same inode before and
// after, and perhaps the same size, so the old content kept in the entry must be there as well.
bool RewrittenBeforeItsRecord(const JournalFile& file, int entry) {
  struct stat now;
  if (file.saved || ::lstat(file.path.c_str(), &now) != 0 || now.st_dev != file.written.dev ||
      now.st_ino != file.written.ino || now.st_size != file.written.size) {
    return false;
  }
  if (!file.in_place) return true;
  struct stat kept;
  return ::fstatat(entry, KeptName(file.number).c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0;
}

// True for a write in place that stopped midway: the path still has the old inode, and a recovery
// copy of that inode is left over.
bool LeftTorn(const JournalFile& file) {
  struct stat now;
  return !file.saved && file.in_place && ::lstat(file.path.c_str(), &now) == 0 &&
         now.st_dev == file.old.dev && now.st_ino == file.old.ino &&
         RunGuards::CopiesOnly().LeftoverCopyOf(file.old.dev, file.old.ino).has_value();
}

bool Rewritten(const JournalFile& file, int entry) {
  return file.saved || RewrittenBeforeItsRecord(file, entry) || LeftTorn(file);
}

bool StillToPutBack(const JournalFile& file, int entry) {
  if (!file.undone_by.empty()) return false;
  // A saved file whose old content was not kept has nothing to go back to.
  if (file.saved) return file.kept != Kept::None;
  return RewrittenBeforeItsRecord(file, entry) || LeftTorn(file);
}

bool PutBackNow(const JournalFile& file, int entry) {
  if (!StillToPutBack(file, entry)) return false;
  // A torn file skips the check below: half written, it need not match the size that was recorded.
  if (!file.saved && !RewrittenBeforeItsRecord(file, entry)) return true;  // left torn
  struct stat now;
  // A file changed since the run wrote it is not put back over. Without a saved record the times
  // are unknown, and device, inode and size decide.
  return ::lstat(file.path.c_str(), &now) == 0 && StillAsWritten(file.written, now);
}

namespace {

constexpr std::size_t kHead = 4096;
constexpr std::size_t kTail = 512;

}  // namespace

bool ReadRunHeader(int entry, std::string_view id, RunEntry& out) {
  const UniqueFd journal = OpenJournalIn(entry, O_RDONLY);
  if (!journal.Valid()) return false;
  std::string head(kHead, '\0');
  const ssize_t got = ::pread(journal.Get(), head.data(), head.size(), 0);
  if (got <= 0) return false;
  // A line that runs past the 4096 bytes has no newline here and is dropped with all after it, so
  // a long search text may be absent while the result is still true.
  head.resize(static_cast<std::size_t>(got));
  return ParseRecords(head, id, out, true);
}

std::optional<std::uint64_t> KeptBytesAtEnd(int entry) {
  const UniqueFd journal = OpenJournalIn(entry, O_RDONLY);
  struct stat st;
  if (!journal.Valid() || ::fstat(journal.Get(), &st) != 0) return std::nullopt;
  // A journal of 10000 bytes is read from 9488 on, one of 300 from its start.
  const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(kTail));
  std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
  if (::pread(journal.Get(), tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) {
    return std::nullopt;
  }
  // The tail's first line may be cut: the records begin after it.
  const auto first = tail.find('\n');
  // When the tail is the whole journal, the line skipped is its first record, which holds no kept
  // bytes.
  if (first == std::string::npos) return std::nullopt;
  std::optional<std::uint64_t> kept;
  bool ended = false;
  ForEachRecord(std::string_view(tail).substr(first + 1), [&](const Record& record) {
    if (const auto* bytes = std::get_if<KeptBytesRecord>(&record)) kept = bytes->bytes;
    // The end counts only after the kept bytes, the order in which RunJournal::End writes them. A
    // run without both gives nullopt, not zero.
    ended = ended || (kept && std::holds_alternative<EndedRecord>(record));
    return true;
  });
  if (!ended) return std::nullopt;
  return kept;
}

// The times are copied in either case; with `times_known` false, StillAsWritten leaves them out of
// its comparison.
FileIdentity IdentityOf(const struct stat& st, bool times_known) {
  FileIdentity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.times_known = times_known;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

bool StillAsWritten(const FileIdentity& written, const struct stat& now) {
  if (now.st_dev != written.dev || now.st_ino != written.ino || now.st_size != written.size) {
    return false;
  }
  if (!written.times_known) return true;
  // The change time is compared too, since a program can set the modification time back after a
  // write but not this one.
  return now.st_mtim.tv_sec == written.mtime.tv_sec && now.st_mtim.tv_nsec == written.mtime.tv_nsec &&
         now.st_ctim.tv_sec == written.ctime.tv_sec && now.st_ctim.tv_nsec == written.ctime.tv_nsec;
}

}  // namespace okikae::journal
