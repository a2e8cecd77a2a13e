#include "run/undo_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <exception>

#include "failures/failures.h"
#include "files/descriptor_shares.h"
#include "files/leftover_copy.h"
#include "files/pending_flush.h"
#include "files/run_guards.h"
#include "files/state_folder.h"
#include "files/text_load.h"
#include "files/text_save.h"
#include "journal/kept_run.h"
#include "journal/runs_folder.h"
#include "run/interruption.h"
#include "run/ordered_workers.h"

namespace okikae {

namespace {

using journal::JournalFile;

constexpr std::size_t kPiece = std::size_t{1} << 20;
// Files made ready at once, so that their records share one flush of the
// undo's journal (the open-file limit may allow fewer).
constexpr std::size_t kReadyAtOnce = 16;

// A kept old content, written as a save's new content, a piece at a time
// through a buffer of the thread that writes it: the worker's that makes
// the save ready, then the undo's own where it is written in place.
class KeptContent final : public NewContent {
 public:
  // `size`: the kept file's size, as its fstat told it.
  KeptContent(UniqueFd fd, off_t size, std::string path, std::vector<char>& piece)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)), piece_(&piece) {}
  // Later writes go through `piece`.
  void ReadThrough(std::vector<char>& piece) { piece_ = &piece; }
  void WriteTo(const OldBytes& /*old*/, TextSink& out) override {
    std::vector<char>& piece = *piece_;
    for (off_t offset = 0; offset < size_;) {
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<off_t>(size_ - offset, static_cast<off_t>(piece.size())));
      const ssize_t got = ::pread(fd_.Get(), piece.data(), wanted, offset);
      if (got < 0 && errno == EINTR) continue;
      // A kept file never changes; one cut short is no old content.
      if (got <= 0) throw EFReadError(path_, EFReadError::Reason::ShortRead, got < 0 ? errno : 0);
      out.Append(TextView(piece.data(), static_cast<std::size_t>(got)));
      offset += got;
    }
  }

 private:
  UniqueFd fd_;
  off_t size_;
  std::string path_;
  std::vector<char>* piece_;
};

// What one file needs to be put back: the first record of the run for its
// path (whose old content goes back) and the last (what the file must still
// be). A file listed twice was rewritten twice.
struct FileToRestore {
  const JournalFile* first = nullptr;
  const JournalFile* last = nullptr;
  std::vector<std::size_t> numbers;
};

// The files of `entry` to put back, the one saved last first.
// A file rewritten in place whose run was killed in the middle of the
// write: its old content is in the copy an unfinished save leaves, which
// the user is told of, and no later run will take the file until then.
bool TornInPlace(const JournalFile& file, const RunGuards& guards) {
  return !file.saved && file.in_place && guards.LeftoverCopyOf(file.old.dev, file.old.ino);
}

std::vector<FileToRestore> FilesToRestore(const journal::KeptRun& run, const RunGuards& guards) {
  // A file rewritten in place keeps its inode, whichever of its names was
  // listed; any other is known by its path.
  std::map<std::string, FileToRestore> by_path;
  for (const JournalFile& file : run.Entry().files) {
    if (!file.saved && !run.RewrittenUntold(file) &&
        !TornInPlace(file, guards)) {
      continue;
    }
    std::string key = file.path;
    if (file.in_place) {
      key.assign(1, '\n');
      key.append(std::to_string(file.written.dev)).append(1, ':').append(std::to_string(file.written.ino));
    }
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

// The hidden name an old content was found under goes, if it still holds it,
// and a recovery copy's path beside it. Throws EWriteError naming `path` (put
// back by then) where a name of a recovery copy stays: a later run would
// find it.
void RemoveLeftName(const journal::OldContent& kept, const std::string& path) {
  struct stat named, held;
  if (!kept.left_in.Valid() || ::fstat(kept.fd.Get(), &held) != 0 ||
      ::fstatat(kept.left_in.Get(), kept.left_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return;
  }
  const bool removed = ::unlinkat(kept.left_in.Get(), kept.left_name.c_str(), 0) == 0;
  if (!kept.recovery_copy) return;
  const std::string copy = StateFolderPath() + "/" + kept.left_name;
  if (!removed) throw Explained(EWriteError(path, errno), Why::CopyLeft, copy);
  const std::string beside = kept.left_name + std::string(kCopyPathSuffix);
  if (::unlinkat(kept.left_in.Get(), beside.c_str(), 0) != 0 && errno != ENOENT) {
    throw Explained(EWriteError(path, errno), Why::CopyPathLeft,
                    copy + std::string(kCopyPathSuffix));
  }
}

// Where a run is taken back from, and what it tells as it goes.
struct Restoring {
  journal::KeptRun& run;  // read, and told what the undo did
  RunMode mode;
  journal::RunJournal* own;  // keeps what the undo displaces
  UndoObserver& observer;
};

// One file made ready to be put back: the checks made, and in a real undo
// its save prepared (its record in the undo's journal is written in the
// undo's order, once it is taken from the workers).
struct ReadyFile {
  const FileToRestore* file = nullptr;
  bool in_place = false;  // the save writes over the file itself
  journal::OldContent left;  // only where the old content was found beside the file
  std::unique_ptr<KeptContent> content;
  std::optional<PreparedSave> save;
};

// The copy a save in place left in the state folder when the run was killed
// in the middle of its write, opened with its record; refused where it has
// none (an earlier version made it: only a person can tell whose it is) or
// where its record is not of the file this run was rewriting.
LeftoverCopy OpenTornCopy(const std::string& copy_path, const JournalFile& last,
                          const std::string& run_id) {
  std::optional<LeftoverCopy> left = OpenLeftoverCopy(copy_path);
  if (!left) throw Explained(EFOpenError(last.path, errno), Why::LeftoverCopy, copy_path);
  if (!left->record) {
    throw Explained(EFOpenError(last.path), Why::LeftoverCopyUnrecorded, copy_path);
  }
  const TornRecord& record = *left->record;
  if (record.origin.dev != last.old.dev || record.origin.ino != last.old.ino ||
      record.new_size != last.written.size ||
      (last.old_size_known && record.old_size != last.old.size)) {
    throw Explained(EFChangedError(last.path), Why::ChangedSinceRun, run_id);
  }
  return std::move(*left);
}

// The copy's content is put back, and its name goes once it is.
journal::OldContent KeptFromTornCopy(LeftoverCopy left, const std::string& copy_path,
                                     const std::string& path) {
  journal::OldContent kept;
  kept.left_in = OpenStateFolderFor(path);
  kept.left_name = copy_path.substr(copy_path.rfind('/') + 1);
  kept.recovery_copy = true;
  kept.fd = std::move(left.copy);
  kept.size = left.size;
  return kept;
}

ReadyFile MakeReadyFrom(const Restoring& r, const FileToRestore& file, journal::OldContent kept,
                        LoadedFile loaded, std::vector<char>& piece);

// A file the run was killed in the middle of rewriting in place goes back
// only while it is the very file the cut write left, as it left it: the
// same inode, generation, birth time and owner (an inode number is handed
// out again once a file is gone), and its bytes the new content up to some
// point and the old after it. Anything else is a file changed since.
// Of the copies named after the file's inode number (another file that had
// the number may have left one too), the one whose record is of this run's
// file; else the first one's refusal.
std::pair<LeftoverCopy, std::string> FindTornCopy(const JournalFile& last, const RunGuards& guards,
                                                  const std::string& run_id) {
  std::exception_ptr first_refusal;
  for (const std::string& copy_path : guards.LeftoverCopiesOf(last.old.dev, last.old.ino)) {
    try {
      return {OpenTornCopy(copy_path, last, run_id), copy_path};
    } catch (const Exception&) {
      if (!first_refusal) first_refusal = std::current_exception();
    }
  }
  if (!first_refusal) throw Explained(EFOpenError(last.path), Why::NotKept, run_id);
  std::rethrow_exception(first_refusal);
}

ReadyFile MakeTornFileReady(const Restoring& r, const FileToRestore& file, const RunGuards& guards,
                            std::vector<char>& piece) {
  const JournalFile& last = *file.last;
  auto [left, copy_path] = FindTornCopy(last, guards, r.run.Id());
  LoadedFile loaded =
      OpenTextFile(last.path, guards.WithoutLeftoverCopyOf(last.old.dev, last.old.ino));
  if (MatchLeftover(left, loaded.file.Get(), loaded.seen) != LeftoverMatch::AsCutLeft) {
    throw Explained(EFChangedError(last.path), Why::ChangedSinceRun, r.run.Id());
  }
  return MakeReadyFrom(r, file, KeptFromTornCopy(std::move(left), copy_path, last.path),
                       std::move(loaded), piece);
}

ReadyFile MakeReady(const Restoring& r, const FileToRestore& file, const RunGuards& guards,
                    std::vector<char>& piece) {
  const JournalFile& last = *file.last;
  if (!last.undone_by.empty()) {
    throw Explained(EFChangedError(last.path), Why::AlreadyUndone, last.undone_by);
  }
  if (TornInPlace(last, guards)) return MakeTornFileReady(r, file, guards, piece);
  journal::OldContent kept = r.run.OldContentOf(*file.first);
  LoadedFile loaded = OpenTextFile(last.path, guards);
  if (!journal::StillAsWritten(last.written, loaded.seen)) {
    throw Explained(EFChangedError(last.path), Why::ChangedSinceRun, r.run.Id());
  }
  return MakeReadyFrom(r, file, std::move(kept), std::move(loaded), piece);
}

ReadyFile MakeReadyFrom(const Restoring& r, const FileToRestore& file, journal::OldContent kept,
                        LoadedFile loaded, std::vector<char>& piece) {
  const JournalFile& last = *file.last;
  ReadyFile ready;
  ready.file = &file;
  if (r.mode == RunMode::DryRun) return ready;
  // The content needs the kept file alone, unless its name beside the file
  // is to go once it is back.
  UniqueFd content = kept.left_in.Valid() ? UniqueFd(::fcntl(kept.fd.Get(), F_DUPFD_CLOEXEC, 0))
                                          : std::move(kept.fd);
  if (!content.Valid()) throw EFOpenError(last.path, errno);
  ready.content = std::make_unique<KeptContent>(std::move(content), kept.size, last.path, piece);
  if (kept.left_in.Valid()) ready.left = std::move(kept);
  ready.save.emplace(PrepareSave(std::move(loaded), *ready.content));
  const struct stat replacement = ready.save->Replacement();
  ready.in_place = replacement.st_dev == ready.save->File().seen.st_dev &&
                   replacement.st_ino == ready.save->File().seen.st_ino;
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
      for (const std::size_t number : file.numbers) r_.run.MarkUndone(number);
    }
    r_.observer.FileRestored(file.last->path);
  }
  // Put back, but names stayed beside it or in the state folder (`left`,
  // failures that say which), which are told.
  void RestoredLeaving(const FileToRestore& file, const std::vector<std::exception_ptr>& left) {
    Restored(file);
    if (left.empty()) return;
    ++totals_.left_behind;
    for (const std::exception_ptr& name : left) {
      try {
        std::rethrow_exception(name);
      } catch (const std::exception& told) {
        r_.observer.FileRefused(told);
      }
    }
  }

 private:
  const Restoring& r_;
  UndoTotals& totals_;
};

// A write in place that failed has written the file's bytes back (unless
// its reason says otherwise): the file holds what the run wrote, byte for
// byte, under new times, and the journal learns them, so that a later undo
// still knows it.
// A swap that was taken back does the same to the change time alone.
void TellWhatStays(const Restoring& r, const ReadyFile& file, const Exception& refused) {
  struct stat now;
  const JournalFile& last = *file.file->last;
  if (refused.Reason() != Why::Unspecified ||
      ::lstat(last.path.c_str(), &now) != 0 || now.st_dev != last.written.dev ||
      now.st_ino != last.written.ino || now.st_size != last.written.size) {
    return;
  }
  const bool written_back = file.in_place && refused.Kind() == FailureKind::Write;
  const bool swapped_back = !file.in_place && refused.Kind() == FailureKind::Changed &&
                            last.written.times_known &&
                            now.st_mtim.tv_sec == last.written.mtime.tv_sec &&
                            now.st_mtim.tv_nsec == last.written.mtime.tv_nsec;
  if (written_back || swapped_back) r.run.MarkRewritten(last.number, now);
}

// A batch of files made ready, each or the reason it was refused, in order.
struct ReadyBatch {
  std::vector<ReadyFile> files;
  std::vector<std::exception_ptr> refusals;  // beside files: null where made ready
};

// The files made ready ahead of their turn on workers of their own, each
// through a buffer of its own, and handed to the undo in their order.
using FilesReady = OrderedWorkers<ReadyFile>;

// The next `count` files the workers made ready, in order, with their
// records written in the undo's journal in that order: the journal tells
// the files in the order they are put back, and the records of a batch
// share the flush the first of its swaps waits for.
ReadyBatch TakeBatch(const Restoring& r, FilesReady& ahead, std::size_t count) {
  ReadyBatch batch;
  while (batch.files.size() < count) {
    for (FilesReady::Made& made : ahead.TakeMade(count - batch.files.size())) {
      try {
        if (made.failure) std::rethrow_exception(made.failure);
        ReadyFile& ready = *made.result;
        if (r.own && ready.save) {
          ready.save->KeepOldContentWith(r.own->KeeperFor(ready.save->File(), ready.save->Replacement()));
        }
        batch.files.push_back(std::move(ready));
        batch.refusals.emplace_back();
      } catch (...) {
        batch.files.emplace_back();
        batch.refusals.push_back(std::current_exception());
      }
    }
  }
  return batch;
}

// Whether a save's failure says the file was saved, and a name stayed.
bool SavedLeavingAName(const Exception& failure) {
  const Why why = failure.Reason();
  return why == Why::OldFileLeft || why == Why::CopyLeft || why == Why::CopyPathLeft;
}

// Each file of a batch put in place in order, its content read through
// `piece`; the refusals told in their turn. A file put back has the name
// its old content was found under go.
void PutBatchInPlace(const Restoring& r, ReadyBatch& batch, PendingFlush& flush,
                     RestoreTally& tally, std::vector<char>& piece) {
  for (std::size_t i = 0; i < batch.files.size(); ++i) {
    StopIfInterrupted();
    ReadyFile& file = batch.files[i];
    std::vector<std::exception_ptr> left;
    try {
      if (batch.refusals[i]) std::rethrow_exception(batch.refusals[i]);
      if (file.save) {
        file.content->ReadThrough(piece);
        PutInPlace(std::move(*file.save), flush);
      }
    } catch (const Exception& refused) {
      if (batch.refusals[i] || !SavedLeavingAName(refused)) {
        if (!batch.refusals[i]) TellWhatStays(r, file, refused);
        tally.Refused(refused);
        continue;
      }
      left.push_back(std::current_exception());
    }
    if (r.mode == RunMode::Rewrite) {
      try {
        RemoveLeftName(file.left, file.file->last->path);
      } catch (const Exception&) {
        left.push_back(std::current_exception());
      }
    }
    tally.RestoredLeaving(*file.file, left);
  }
}

// The files are made ready on `workers` threads while the undo's own puts
// the batch before in place, as a run's worker does; what the user sees
// keeps the journal's order.
UndoTotals RestoreAll(const Restoring& r, std::size_t workers) {
  UndoTotals totals;
  RestoreTally tally(r, totals);
  PendingFlush flush;
  // A journal never names a file where old contents are kept; one written
  // before runs refused such files might.
  ProtectedFiles keep_folders;
  journal::AddKeepFolders(keep_folders);
  const RunGuards guards = RunGuards::Gather(std::move(keep_folders));
  const std::vector<FileToRestore> files = FilesToRestore(r.run, guards);
  // The batch put in place and the files made ready meanwhile share what
  // the open-file limit spares, half each, however many workers make them.
  const std::size_t most_ready = SharesOfOpenFileLimit().files_ahead;
  const std::size_t at_once = std::max<std::size_t>(1, std::min(kReadyAtOnce, most_ready / 2));
  FilesReady::Limits ahead_limits;
  ahead_limits.workers = std::max<std::size_t>(1, workers);
  ahead_limits.items = std::max<std::size_t>(1, most_ready - std::min(most_ready, at_once));
  // A buffer for each worker, and one for the undo's thread: a file's
  // content written in place is read again when it is put in place.
  std::vector<std::vector<char>> pieces(ahead_limits.workers, std::vector<char>(kPiece));
  std::vector<char> own_piece(kPiece);
  HeldSignals held;
  try {
    FilesReady ahead(files.size(), ahead_limits, [&](std::size_t index, std::size_t worker) {
      return MakeReady(r, files[index], guards, pieces[worker]);
    });
    for (std::size_t begin = 0; begin < files.size(); begin += at_once) {
      ReadyBatch batch = TakeBatch(r, ahead, std::min(at_once, files.size() - begin));
      PutBatchInPlace(r, batch, flush, tally, own_piece);
    }
  } catch (const RunInterrupted&) {
    if (r.own) r.own->WritePending();
    r.run.WritePending();
    held.Deliver();
  }
  if (r.mode == RunMode::Rewrite) flush.FlushAll();
  return totals;
}

// The entry `id`, or the newest with a file to put back.
std::string ChooseRun(int runs, const std::string& id) {
  if (!id.empty()) return id;
  const std::vector<std::string> ids = journal::RunIds(runs);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    try {
      if (journal::KeptRun::Open(runs, *it).AnyToPutBack() && !journal::EntryInUse(runs, *it)) {
        return *it;
      }
    } catch (const Exception&) {
      // A run whose journal does not read has nothing to put back.
    }
  }
  throw EFOpenError(journal::RunsFolderPath());
}

UndoTotals RestoreEntry(int runs, const std::string& id, RunMode mode, journal::RunJournal* own,
                        UndoObserver& observer, bool ends_rollback, std::size_t workers) {
  journal::KeptRun run = journal::KeptRun::Open(runs, id);
  if (mode == RunMode::Rewrite) run.Hold(own ? own->Id() : id);
  observer.RunChosen(run.Entry());
  const UndoTotals totals = RestoreAll(Restoring{run, mode, own, observer}, workers);
  if (mode == RunMode::Rewrite) {
    run.Flush(ends_rollback ? std::optional<journal::RunEnd>(journal::RunEnd::RolledBack)
                            : std::nullopt);
  }
  return totals;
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
                      request.mode == RunMode::Rewrite &&
                          journal::KeptRun::UnfinishedAllOrNothing(runs.Get(), id),
                      request.workers);
}

UndoTotals RollBack(journal::RunJournal& journal, UndoObserver& observer, std::size_t workers) {
  journal::KeptRun own = journal::KeptRun::OwnRun(journal);
  own.Hold(journal.Id());
  const UndoTotals totals = RestoreAll(Restoring{own, RunMode::Rewrite, nullptr, observer}, workers);
  try {
    own.Flush(journal::RunEnd::RolledBack);
  } catch (const Exception&) {
    // The files are back whatever the journal can still say: its end is
    // written as far as it can be, and the failure to tell is the run's own,
    // often this very journal's.
  }
  return totals;
}

std::size_t FinishInterruptedRollbacks(UndoObserver& observer, std::size_t workers) {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  if (!runs.Valid()) return 0;
  std::size_t finished = 0;
  for (const std::string& id : journal::RunIds(runs.Get())) {
    if (!journal::KeptRun::UnfinishedAllOrNothing(runs.Get(), id) ||
        journal::EntryInUse(runs.Get(), id)) {
      continue;
    }
    try {
      RestoreEntry(runs.Get(), id, RunMode::Rewrite, nullptr, observer, true, workers);
      ++finished;
    } catch (const Exception& refused) {
      observer.FileRefused(refused);  // another run took it meanwhile
    }
  }
  return finished;
}

std::unique_ptr<journal::RunJournal> BeginAfterRollbacks(const journal::RunHeader& header,
                                                         const journal::JournalSettings& settings,
                                                         UndoObserver& observer,
                                                         std::size_t workers) {
  (void)FinishInterruptedRollbacks(observer, workers);
  return journal::RunJournal::Begin(header, settings);
}

}  // namespace okikae
