#include "run/undo_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "failures/failures.h"
#include "files/descriptor_shares.h"
#include "files/io_loops.h"
#include "files/pending_flush.h"
#include "files/run_guards.h"
#include "files/text_load.h"
#include "files/text_save.h"
#include "journal/journal_line.h"
#include "journal/runs_folder.h"
#include "run/interruption.h"

namespace okikae {

namespace {

using journal::JournalFile;
using journal::RunEntry;

constexpr std::size_t kPiece = std::size_t{1} << 20;
// Files made ready at once, so that their records share one flush of the
// undo's journal (the open-file limit may allow fewer).
constexpr std::size_t kReadyAtOnce = 16;

// A kept old content, written as a save's new content, a piece at a time
// through the undo's one buffer.
class KeptContent final : public NewContent {
 public:
  KeptContent(UniqueFd fd, std::string path, std::vector<char>& piece)
      : fd_(std::move(fd)), path_(std::move(path)), piece_(piece) {}
  void WriteTo(const OldBytes& /*old*/, TextSink& out) override {
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(fd_.Get(), piece_.data(), piece_.size(), offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EFReadError(path_, EFReadError::Reason::ShortRead, errno);
      if (got == 0) return;
      out.Append(TextView(piece_.data(), static_cast<std::size_t>(got)));
      offset += got;
    }
  }

 private:
  UniqueFd fd_;
  std::string path_;
  std::vector<char>& piece_;
};

// What one file needs to be put back: the first record of the run for its
// path (whose old content goes back) and the last (what the file must still
// be). A file listed twice was rewritten twice.
struct FileToRestore {
  const JournalFile* first = nullptr;
  const JournalFile* last = nullptr;
  std::vector<std::size_t> numbers;
};

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a record that never told its file was in place (the run was
// killed between the swap and its next record) shows the file as it wrote
// it: the same inode and size.
bool WrittenBeforeAKill(const JournalFile& file) {
  if (file.saved || file.in_place) return false;
  struct stat now;
  return ::lstat(file.path.c_str(), &now) == 0 && now.st_dev == file.written.dev &&
         now.st_ino == file.written.ino && now.st_size == file.written.size;
}

// The files of `entry` to put back, the one saved last first.
std::vector<FileToRestore> FilesToRestore(const RunEntry& entry) {
  // A file rewritten in place keeps its inode, whichever of its names was
  // listed; any other is known by its path.
  std::map<std::string, FileToRestore> by_path;
  for (const JournalFile& file : entry.files) {
    if (!file.saved && !WrittenBeforeAKill(file)) continue;
    const std::string key = file.in_place ? "\n" + std::to_string(file.written.dev) + ":" +
                                                std::to_string(file.written.ino)
                                          : file.path;
    FileToRestore& restore = by_path[key];
    if (!restore.first || file.number < restore.first->number) restore.first = &file;
    if (!restore.last || file.number > restore.last->number) restore.last = &file;
    restore.numbers.push_back(file.number);
  }
  std::vector<FileToRestore> files;
  for (auto& [path, restore] : by_path) files.push_back(std::move(restore));
  std::sort(files.begin(), files.end(), [](const FileToRestore& a, const FileToRestore& b) {
    return a.last->number > b.last->number;
  });
  return files;
}

// The old file left under a hidden name beside the file, by a kill between
// the swap and its move into the run entry.
UniqueFd FindDisplaced(const JournalFile& file) {
  const UniqueFd folder(::open(FolderOf(file.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return UniqueFd();
  const int copy = ::dup(folder.Get());
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return UniqueFd();
  }
  UniqueFd found;
  while (const dirent* e = ::readdir(dir)) {
    struct stat st;
    if (e->d_name[0] != '.' || std::string_view(e->d_name).find(".okikae-") == std::string_view::npos ||
        ::fstatat(folder.Get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != file.old.dev || st.st_ino != file.old.ino || !S_ISREG(st.st_mode)) {
      continue;
    }
    found = UniqueFd(::openat(folder.Get(), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    break;
  }
  ::closedir(dir);
  return found;
}

UniqueFd OpenKept(const JournalFile& file, int entry, const std::string& run_id) {
  if (file.saved && file.kept == journal::Kept::None) {
    throw Explained(EFOpenError(file.path), Why::NotKept, run_id);
  }
  UniqueFd kept(::openat(entry, journal::KeptName(file.number).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!kept.Valid() && !file.in_place) kept = FindDisplaced(file);
  if (!kept.Valid()) throw Explained(EFOpenError(file.path), Why::NotKept, run_id);
  return kept;
}

// Where a run is taken back from, and what it tells as it goes.
struct Restoring {
  const RunEntry& entry;
  int entry_folder;
  RunMode mode;
  journal::RunJournal* own;  // keeps what the undo displaces
  UndoObserver& observer;
  std::function<void(std::size_t)> mark;  // file N of the entry was put back
  std::function<void()> keep_marks;        // the marks written now: a signal ends the undo
};

// One file made ready to be put back: the checks made, and in a real undo
// its save prepared (its record in the undo's journal written).
struct ReadyFile {
  const FileToRestore* file = nullptr;
  std::unique_ptr<KeptContent> content;
  std::optional<PreparedSave> save;
};

ReadyFile MakeReady(const Restoring& r, const FileToRestore& file, const RunGuards& guards,
                    std::vector<char>& piece) {
  const JournalFile& last = *file.last;
  if (!last.undone_by.empty()) {
    throw Explained(EFChangedError(last.path), Why::AlreadyUndone, last.undone_by);
  }
  UniqueFd kept = OpenKept(*file.first, r.entry_folder, r.entry.id);
  LoadedFile loaded = OpenTextFile(last.path, guards);
  if (!journal::StillAsWritten(last.written, loaded.seen)) {
    throw Explained(EFChangedError(last.path), Why::ChangedSinceRun, r.entry.id);
  }
  ReadyFile ready;
  ready.file = &file;
  if (r.mode == RunMode::DryRun) return ready;
  ready.content = std::make_unique<KeptContent>(std::move(kept), last.path, piece);
  ready.save.emplace(PrepareSave(std::move(loaded), *ready.content));
  if (r.own) {
    ready.save->KeepOldContentWith(r.own->KeeperFor(ready.save->File(), ready.save->Replacement()));
  }
  return ready;
}

class RestoreTally {
 public:
  RestoreTally(const Restoring& r, UndoTotals& totals) : r_(r), totals_(totals) {}
  void Refused(const Exception& why) {
    ++totals_.refused;
    r_.observer.FileRefused(why);
  }
  void Restored(const FileToRestore& file) {
    ++totals_.restored;
    if (r_.mode == RunMode::Rewrite) {
      for (const std::size_t number : file.numbers) r_.mark(number);
    }
    r_.observer.FileRestored(file.last->path);
  }

 private:
  const Restoring& r_;
  UndoTotals& totals_;
};

// A batch of files: each made ready, then each put in place in order.
void RestoreBatch(const Restoring& r, const std::vector<FileToRestore>& files, std::size_t begin,
                  std::size_t end, const RunGuards& guards, PendingFlush& flush,
                  std::vector<char>& piece, RestoreTally& tally) {
  std::vector<ReadyFile> ready;
  for (std::size_t i = begin; i < end; ++i) {
    StopIfInterrupted();
    try {
      ready.push_back(MakeReady(r, files[i], guards, piece));
    } catch (const Exception& refused) {
      tally.Refused(refused);
    }
  }
  for (ReadyFile& file : ready) {
    StopIfInterrupted();
    try {
      if (file.save) PutInPlace(std::move(*file.save), flush);
    } catch (const Exception& refused) {
      tally.Refused(refused);
      continue;
    }
    tally.Restored(*file.file);
  }
}

UndoTotals RestoreAll(const Restoring& r) {
  UndoTotals totals;
  RestoreTally tally(r, totals);
  PendingFlush flush;
  const RunGuards guards = RunGuards::Gather();
  const std::vector<FileToRestore> files = FilesToRestore(r.entry);
  const std::size_t at_once = std::min(kReadyAtOnce, SharesOfOpenFileLimit().files_ahead);
  std::vector<char> piece(kPiece);
  HeldSignals held;
  try {
    for (std::size_t begin = 0; begin < files.size(); begin += at_once) {
      RestoreBatch(r, files, begin, std::min(files.size(), begin + at_once), guards, flush, piece,
                   tally);
    }
  } catch (const RunInterrupted&) {
    if (r.own) r.own->WritePending();
    if (r.keep_marks) r.keep_marks();
    held.Deliver();
  }
  if (r.mode == RunMode::Rewrite) flush.FlushAll();
  return totals;
}

// Another run's journal, held locked while its files are put back, so that
// two undos of one run never both write; the marks go at its end.
class HeldJournal {
 public:
  HeldJournal(int entry, const std::string& id) : id_(id) {
    fd_ = UniqueFd(::openat(entry, std::string(journal::kJournalName).c_str(),
                            O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.Valid()) throw EFOpenError(journal::RunsFolderPath() + "/" + id, errno);
    if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      throw Explained(EFOpenError(journal::RunsFolderPath() + "/" + id), Why::RunInUse, id);
    }
  }
  // The marks wait in memory for the flush at the end.
  void Append(const std::vector<std::string>& fields) { pending_ += journal::RecordLine(fields); }
  void Flush() {
    if (!WriteFully(fd_.Get(), pending_.data(), pending_.size()) || ::fdatasync(fd_.Get()) != 0) {
      throw EWriteError(journal::RunsFolderPath() + "/" + id_, errno);
    }
    pending_.clear();
  }
  void WritePending() noexcept {
    (void)WriteFully(fd_.Get(), pending_.data(), pending_.size());
    pending_.clear();
  }

 private:
  std::string id_;
  UniqueFd fd_;
  std::string pending_;
};

bool HasFileToPutBack(const RunEntry& entry) {
  return std::any_of(entry.files.begin(), entry.files.end(), [](const JournalFile& file) {
    return file.saved && file.undone_by.empty() && file.kept != journal::Kept::None;
  });
}

// The entry `id`, or the newest with a file to put back.
std::string ChooseRun(int runs, const std::string& id) {
  if (!id.empty()) return id;
  const std::vector<std::string> ids = journal::RunIds(runs);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const UniqueFd entry(::openat(runs, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    RunEntry read;
    if (entry.Valid() && journal::ReadRunEntry(entry.Get(), *it, read) && HasFileToPutBack(read) &&
        !journal::EntryInUse(runs, *it)) {
      return *it;
    }
  }
  throw EFOpenError(journal::RunsFolderPath());
}

UndoTotals RestoreEntry(int runs, const std::string& id, RunMode mode, journal::RunJournal* own,
                        UndoObserver& observer, bool ends_rollback) {
  // A name is only ever one entry's: never a path that leads elsewhere.
  if (id.find('/') != std::string::npos || id == "." || id == "..") {
    throw EFOpenError(journal::RunsFolderPath() + "/" + id, ENOENT);
  }
  const UniqueFd entry(::openat(runs, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  RunEntry read;
  if (!entry.Valid() || !journal::ReadRunEntry(entry.Get(), id, read)) {
    throw EFOpenError(journal::RunsFolderPath() + "/" + id, entry.Valid() ? EINVAL : errno);
  }
  std::optional<HeldJournal> held;
  if (mode == RunMode::Rewrite) held.emplace(entry.Get(), id);
  observer.RunChosen(read);
  const std::string by = own ? own->Id() : id;
  const Restoring r{read, entry.Get(), mode, own, observer,
                    [&](std::size_t number) { held->Append({"undone", std::to_string(number), by}); },
                    [&] { held->WritePending(); }};
  const UndoTotals totals = RestoreAll(r);
  if (held) {
    if (ends_rollback) held->Append({"ended", "rolled-back"});
    held->Flush();
  }
  return totals;
}

// Whether the entry is a run that was to go all or nothing and never ended:
// taking it back finishes its rollback, and its journal must say so.
bool UnfinishedAllOrNothing(int runs, const std::string& id) {
  const UniqueFd entry(::openat(runs, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  RunEntry read;
  return entry.Valid() && journal::ReadRunEntry(entry.Get(), id, read) && read.all_or_nothing &&
         !read.ended;
}

}  // namespace

std::string RunToUndo(const std::string& run) {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  if (!runs.Valid()) throw EFOpenError(journal::RunsFolderPath(), errno);
  return ChooseRun(runs.Get(), run);
}

UndoTotals UndoRun(const UndoRequest& request, UndoObserver& observer) {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  if (!runs.Valid()) throw EFOpenError(journal::RunsFolderPath(), errno);
  const std::string id = ChooseRun(runs.Get(), request.run);
  return RestoreEntry(runs.Get(), id, request.mode, request.journal, observer,
                      request.mode == RunMode::Rewrite && UnfinishedAllOrNothing(runs.Get(), id));
}

UndoTotals RollBack(journal::RunJournal& journal, UndoObserver& observer) {
  RunEntry own;
  own.id = journal.Id();
  own.files = journal.SavedFiles();
  const Restoring r{own, journal.EntryFolder(), RunMode::Rewrite, nullptr, observer,
                    [&](std::size_t number) { journal.MarkUndone(number); },
                    [&] { journal.WritePending(); }};
  const UndoTotals totals = RestoreAll(r);
  journal.End("rolled-back");
  return totals;
}

std::size_t FinishInterruptedRollbacks(UndoObserver& observer) {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  if (!runs.Valid()) return 0;
  std::size_t finished = 0;
  for (const std::string& id : journal::RunIds(runs.Get())) {
    const UniqueFd entry(::openat(runs.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    RunEntry read;
    if (!entry.Valid() || !journal::ReadRunEntry(entry.Get(), id, read) || !read.all_or_nothing ||
        read.ended || journal::EntryInUse(runs.Get(), id)) {
      continue;
    }
    try {
      RestoreEntry(runs.Get(), id, RunMode::Rewrite, nullptr, observer, true);
      ++finished;
    } catch (const Exception& refused) {
      observer.FileRefused(refused);  // another run took it meanwhile
    }
  }
  return finished;
}

}  // namespace okikae
