/*
 * Finds the old contents that a run kept and records which of its files an undo has put back. A
 * KeptRun stands either for an entry in the runs folder (Open) or for the process's own run
 * (OwnRun), whose marks and end go to its RunJournal instead. For an opened run, Hold comes before
 * the marks: it locks the journal they are appended to. They gather in pending_ until Flush or
 * WritePending writes them.
 */
#include "journal/kept_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/new_file.h"
#include "journal/runs_folder.h"
#include "journal_file.h"

namespace okikae::journal {

namespace {

// Keeps the slash, so that "/b" gives "/" and not an empty path; a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The old file left under a hidden name beside the file, by a kill between
// the swap and its move into the run entry.
OldContent FindDisplaced(const JournalFile& file) {
  OldContent found;
  UniqueFd folder(::open(FolderOf(file.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return found;
  // closedir closes the descriptor that fdopendir was given, so the listing gets a copy and
  // `folder` stays open for the lookups and for the caller, in left_in.
  const int copy = ::dup(folder.Get());
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return found;
  }
  while (const dirent* e = ::readdir(dir)) {
    struct stat st;
    // A hidden name alone proves nothing: the device and inode from the record tell this file's
    // old content from other files' leftovers.
    if (!IsHiddenName(e->d_name) ||
        ::fstatat(folder.Get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != file.old.dev || st.st_ino != file.old.ino || !S_ISREG(st.st_mode)) {
      continue;
    }
    found.fd = UniqueFd(::openat(folder.Get(), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    found.size = st.st_size;
    found.left_name = e->d_name;
    found.left_in = std::move(folder);
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

KeptRun::KeptRun(UniqueFd folder, RunEntry entry, RunJournal* own)
    : folder_(std::move(folder)), entry_(std::move(entry)), own_(own),
      kept_elsewhere_(std::make_unique<KeptRunFolders>()) {}

KeptRun KeptRun::Open(int runs, const std::string& id) {
  const std::string path = RunsFolderPath() + "/" + id;
  // A name is only ever one entry's: never a path that leads elsewhere.
  if (id.find('/') != std::string::npos || id == "." || id == "..") {
    throw EFOpenError(path, ENOENT);
  }
  UniqueFd entry = OpenEntry(runs, id);
  RunEntry read;
  if (!entry.Valid() || !ReadRunEntry(entry.Get(), id, read)) {
    // EINVAL is for an entry that opens but does not read.
    throw EFOpenError(path, entry.Valid() ? EINVAL : errno);
  }
  return KeptRun(std::move(entry), std::move(read), nullptr);
}

KeptRun KeptRun::OwnRun(RunJournal& journal) {
  RunEntry read = journal.ReadBack();
  // A descriptor of its own, so that closing this KeptRun leaves the journal's folder open. The
  // journal itself is kept by pointer and must outlive it.
  UniqueFd entry(::fcntl(journal.EntryFolder(), F_DUPFD_CLOEXEC, 0));
  if (!entry.Valid()) throw EFOpenError(RunsFolderPath() + "/" + journal.Id(), errno);
  return KeptRun(std::move(entry), std::move(read), &journal);
}

bool KeptRun::UnfinishedAllOrNothing(int runs, const std::string& id) {
  const UniqueFd entry = OpenEntry(runs, id);
  RunEntry head;
  // The header alone rules out runs that are not all-or-nothing, before the whole journal is read.
  // An entry that cannot be opened or read counts as false.
  if (!entry.Valid() || !ReadRunHeader(entry.Get(), id, head) || !head.all_or_nothing) {
    return false;
  }
  RunEntry read;
  return ReadRunEntry(entry.Get(), id, read) && !read.ended;
}

bool KeptRun::RewrittenUntold(const JournalFile& file) const {
  return RewrittenBeforeItsRecord(file, folder_.Get());
}

bool KeptRun::AnyToPutBack() const {
  return std::any_of(entry_.files.begin(), entry_.files.end(),
                     [&](const JournalFile& file) { return StillToPutBack(file, folder_.Get()); });
}

// Looks in the run's entry first, then in the folder on the file's own mount, and last beside the
// file itself. The caller gets a valid descriptor or an exception.
OldContent KeptRun::OldContentOf(const JournalFile& file) const {
  if (file.saved && file.kept == Kept::None) {
    throw Explained(EFOpenError(file.path), Why::NotKept, Id());
  }
  OldContent kept;
  kept.fd = UniqueFd(::openat(folder_.Get(), KeptName(file.number).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!kept.fd.Valid() && !file.kept_on.empty()) kept.fd = kept_elsewhere_->OpenOld(file);
  // A copy that a power loss cut short is no old content: the old file left
  // beside the file, if any, is.
  struct stat st;
  if (kept.fd.Valid() && (::fstat(kept.fd.Get(), &st) != 0 ||
                          (file.old_size_known && st.st_size != file.old.size))) {
    kept.fd.Close();
  }
  if (kept.fd.Valid()) kept.size = st.st_size;
  if (!kept.fd.Valid() && !file.in_place) kept = FindDisplaced(file);
  if (!kept.fd.Valid()) throw Explained(EFOpenError(file.path), Why::NotKept, Id());
  return kept;
}

std::string KeptRun::EntryPath() const { return RunsFolderPath() + "/" + Id(); }

void KeptRun::Hold(const std::string& by) {
  by_ = by;
  if (own_) return;
  held_ = OpenJournalIn(folder_.Get(), O_WRONLY | O_APPEND);
  if (!held_.Valid()) throw EFOpenError(EntryPath(), errno);
  // The lock comes before the cut below: a half line may be a record that a live run is still
  // writing.
  if (!LockForWriting(held_.Get())) {
    throw Explained(EFOpenError(EntryPath()), Why::RunInUse, Id());
  }
  // A run killed while it wrote a record leaves half a line: the marks go
  // after the last whole one, or they would not read.
  const UniqueFd reader = OpenJournalIn(folder_.Get(), O_RDONLY);
  std::string text;
  if (!reader.Valid() || !ReadToEnd(reader.Get(), text) || text.empty() || text.back() == '\n') {
    return;
  }
  const auto last = text.rfind('\n');
  // With "ab\ncd" the last newline is at 2, so 3 bytes stay and "cd" goes; with no newline at all,
  // nothing stays. O_APPEND puts the next mark at the new end.
  const off_t keep = last == std::string::npos ? 0 : static_cast<off_t>(last + 1);
  if (::ftruncate(held_.Get(), keep) != 0) throw EWriteError(EntryPath(), errno);
}

// An undo's marks wait in memory for the flush at its end.
void KeptRun::Mark(const Record& record) { pending_ += LineOf(record); }

void KeptRun::MarkUndone(std::size_t number) {
  if (own_) own_->MarkUndone(number);
  else Mark(UndoneRecord{number, by_});
}

void KeptRun::MarkRewritten(std::size_t number, const struct stat& now) {
  if (own_) return;
  Mark(RewrittenRecord{number, IdentityOf(now, true)});
}

void KeptRun::WritePending() noexcept {
  if (own_) {
    own_->WritePending();
    return;
  }
  if (!held_.Valid()) return;
  (void)WriteFully(held_.Get(), pending_.data(), pending_.size());
  // Cleared whether or not the write succeeded, so that a later Flush does not write the same
  // marks twice.
  pending_.clear();
}

// Without `how`, an own run is left alone here.
void KeptRun::Flush(std::optional<RunEnd> how) {
  if (own_) {
    if (how) own_->End(*how);
    return;
  }
  if (!held_.Valid()) return;
  // The end goes last in the buffer, after the marks: a write cut short loses the end before it
  // loses a mark.
  if (how) Mark(EndedRecord{*how});
  if (!WriteFully(held_.Get(), pending_.data(), pending_.size()) || ::fdatasync(held_.Get()) != 0) {
    throw EWriteError(EntryPath(), errno);
  }
  pending_.clear();
}

}  // namespace okikae::journal
