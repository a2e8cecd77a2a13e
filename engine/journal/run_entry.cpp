#include "journal/run_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "files/io_loops.h"
#include "files/run_guards.h"
#include "files/unique_fd.h"
#include "journal/journal_line.h"

namespace okikae::journal {

namespace {

template <class Number>
bool ReadNumber(const std::string& field, Number& out) {
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, out);
  return error == std::errc() && stop == end && !field.empty();
}

// "dev ino size mtime-s mtime-ns ctime-s ctime-ns" from fields[at...]; the
// times "-" where they were not known.
bool ReadIdentity(const std::vector<std::string>& fields, std::size_t at, FileIdentity& id) {
  if (fields.size() < at + 7) return false;
  if (fields[at + 3] == "-" && fields[at + 4] == "-" && fields[at + 5] == "-" &&
      fields[at + 6] == "-") {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0;
    if (!ReadNumber(fields[at], dev) || !ReadNumber(fields[at + 1], ino) ||
        !ReadNumber(fields[at + 2], size)) {
      return false;
    }
    id = FileIdentity{};
    id.dev = static_cast<dev_t>(dev);
    id.ino = static_cast<ino_t>(ino);
    id.size = static_cast<off_t>(size);
    return true;
  }
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = 0, ms = 0, mns = 0, cs = 0, cns = 0;
  if (!ReadNumber(fields[at], dev) || !ReadNumber(fields[at + 1], ino) ||
      !ReadNumber(fields[at + 2], size) || !ReadNumber(fields[at + 3], ms) ||
      !ReadNumber(fields[at + 4], mns) || !ReadNumber(fields[at + 5], cs) ||
      !ReadNumber(fields[at + 6], cns)) {
    return false;
  }
  id.dev = static_cast<dev_t>(dev);
  id.ino = static_cast<ino_t>(ino);
  id.size = static_cast<off_t>(size);
  id.mtime = {static_cast<time_t>(ms), static_cast<long>(mns)};
  id.ctime = {static_cast<time_t>(cs), static_cast<long>(cns)};
  id.times_known = true;
  return true;
}

bool ReadFileRecord(const std::vector<std::string>& f, JournalFile& file) {
  std::uint64_t old_dev = 0, old_ino = 0, dev = 0, ino = 0;
  std::int64_t size = 0;
  // The old size came tenth later; a journal without it knows the old file
  // by device and inode alone. An eleventh tells where the old file was
  // kept, when not in the entry.
  if (f.size() < 9 || f.size() > 11 || !ReadNumber(f[1], file.number) ||
      (f[2] != "new" && f[2] != "in-place") ||
      !ReadNumber(f[3], old_dev) || !ReadNumber(f[4], old_ino) || !ReadNumber(f[5], dev) ||
      !ReadNumber(f[6], ino) || !ReadNumber(f[7], size) || f[8].empty()) {
    return false;
  }
  file.in_place = f[2] == "in-place";
  file.old.dev = static_cast<dev_t>(old_dev);
  file.old.ino = static_cast<ino_t>(old_ino);
  file.written.dev = static_cast<dev_t>(dev);
  file.written.ino = static_cast<ino_t>(ino);
  file.written.size = static_cast<off_t>(size);
  file.path = f[8];
  if (f.size() == 11) {
    if (f[10].empty()) return false;
    file.kept_on = f[10];
  }
  if (f.size() >= 10) {
    std::int64_t old_size = 0;
    if (!ReadNumber(f[9], old_size)) return false;
    file.old.size = static_cast<off_t>(old_size);
    file.old_size_known = true;
  }
  return true;
}

// Changes `file` only when the whole record reads.
bool ReadSavedRecord(const std::vector<std::string>& f, JournalFile& file) {
  FileIdentity written;
  Kept kept = Kept::None;
  if (f.size() != 11 || !ReadIdentity(f, 2, written)) return false;
  if (f[9] == "moved") kept = Kept::Moved;
  else if (f[9] == "copied") kept = Kept::Copied;
  else if (f[9] != "none") return false;
  file.written = written;
  file.kept = kept;
  file.not_kept_why = f[10];
  file.saved = true;
  return true;
}

}  // namespace

std::string KeptName(std::size_t number) { return "old-" + std::to_string(number); }

bool ParseJournal(std::string_view text, std::string_view id, RunEntry& out) {
  out = RunEntry{};
  out.id = std::string(id);
  std::map<std::size_t, std::size_t> index;  // file number -> place in out.files
  std::vector<std::string> f;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // a record cut short by a kill
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!ReadRecord(line, f) || f.empty()) break;
    if (first) {
      if (f.size() != 2 || f[0] != "okikae-run" || f[1] != "1") return false;
      first = false;
      continue;
    }
    const std::string& kind = f[0];
    std::size_t number = 0;
    if (kind == "started" && f.size() == 2) {
      (void)ReadNumber(f[1], out.started);
    } else if (kind == "search" && f.size() == 2) {
      out.search = f[1];
    } else if (kind == "replacement" && f.size() == 2) {
      out.replacement = f[1];
    } else if (kind == "mode" && f.size() == 2) {
      out.all_or_nothing = f[1] == "all-or-nothing";
    } else if (kind == "undoes" && f.size() == 2) {
      out.undoes = f[1];
    } else if (kind == "file") {
      JournalFile file;
      if (!ReadFileRecord(f, file) || index.count(file.number)) break;
      index[file.number] = out.files.size();
      out.files.push_back(std::move(file));
    } else if ((kind == "saved" || kind == "undone" || kind == "rewritten") && f.size() >= 2 &&
               ReadNumber(f[1], number) && index.count(number)) {
      JournalFile& file = out.files[index[number]];
      if (kind == "saved" && !ReadSavedRecord(f, file)) break;
      // An undo that failed wrote the file's bytes back: it holds what the
      // run wrote, with other times.
      if (kind == "rewritten" && (f.size() != 9 || !ReadIdentity(f, 2, file.written))) break;
      if (kind == "undone") file.undone_by = f.size() > 2 ? f[2] : std::string("?");
    } else if (kind == "kept" && f.size() == 2) {
      // Read from the journal's tail alone (KeptBytesAtEnd), when pruning.
    } else if (kind == "ended" && f.size() == 2) {
      out.ended = f[1];
    } else {
      break;
    }
  }
  return !first;
}

bool ReadRunEntry(int entry, std::string_view id, RunEntry& out) {
  const UniqueFd journal(::openat(entry, std::string(kJournalName).c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  if (!journal.Valid() || !ReadToEnd(journal.Get(), text)) return false;
  return ParseJournal(text, id, out);
}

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
  if (file.saved) return file.kept != Kept::None;
  return RewrittenBeforeItsRecord(file, entry) || LeftTorn(file);
}

bool PutBackNow(const JournalFile& file, int entry) {
  if (!StillToPutBack(file, entry)) return false;
  if (!file.saved && !RewrittenBeforeItsRecord(file, entry)) return true;  // left torn
  struct stat now;
  return ::lstat(file.path.c_str(), &now) == 0 && StillAsWritten(file.written, now);
}

namespace {

constexpr std::size_t kHead = 4096;
constexpr std::size_t kTail = 512;

UniqueFd OpenJournal(int entry) {
  return UniqueFd(::openat(entry, std::string(kJournalName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

bool ReadRunHeader(int entry, std::string_view id, RunEntry& out) {
  const UniqueFd journal = OpenJournal(entry);
  if (!journal.Valid()) return false;
  std::string head(kHead, '\0');
  const ssize_t got = ::pread(journal.Get(), head.data(), head.size(), 0);
  if (got <= 0) return false;
  head.resize(static_cast<std::size_t>(got));
  // The header ends where the first file's record begins.
  const auto files = head.find("\nfile\t");
  if (files != std::string::npos) head.resize(files + 1);
  return ParseJournal(head, id, out);
}

std::optional<std::uint64_t> KeptBytesAtEnd(int entry) {
  const UniqueFd journal = OpenJournal(entry);
  struct stat st;
  if (!journal.Valid() || ::fstat(journal.Get(), &st) != 0) return std::nullopt;
  const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(kTail));
  std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
  if (::pread(journal.Get(), tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) {
    return std::nullopt;
  }
  const auto kept = tail.rfind("\nkept\t");
  if (kept == std::string::npos || tail.find("\nended\t", kept) == std::string::npos) {
    return std::nullopt;
  }
  const auto begin = kept + 6;
  const auto end = tail.find('\n', begin);
  std::uint64_t bytes = 0;
  if (end == std::string::npos || !ReadNumber(tail.substr(begin, end - begin), bytes)) {
    return std::nullopt;
  }
  return bytes;
}

bool StillAsWritten(const FileIdentity& written, const struct stat& now) {
  if (now.st_dev != written.dev || now.st_ino != written.ino || now.st_size != written.size) {
    return false;
  }
  if (!written.times_known) return true;
  return now.st_mtim.tv_sec == written.mtime.tv_sec && now.st_mtim.tv_nsec == written.mtime.tv_nsec &&
         now.st_ctim.tv_sec == written.ctime.tv_sec && now.st_ctim.tv_nsec == written.ctime.tv_nsec;
}

}  // namespace okikae::journal
