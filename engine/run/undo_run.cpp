#include "run/undo_run.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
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
#include <exception>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "failures/failures.h"
#include "files/descriptor_shares.h"
#include "files/io_loops.h"
#include "files/leftover_copy.h"
#include "files/pending_flush.h"
#include "files/run_guards.h"
#include "files/state_folder.h"
#include "files/text_load.h"
#include "files/text_save.h"
#include "journal/journal_line.h"
#include "journal/kept_elsewhere.h"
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
  // `size`: the kept file's size, as its fstat told it.
  KeptContent(UniqueFd fd, off_t size, std::string path, std::vector<char>& piece)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)), piece_(piece) {}
  void WriteTo(const OldBytes& /*old*/, TextSink& out) override {
    for (off_t offset = 0; offset < size_;) {
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<off_t>(size_ - offset, static_cast<off_t>(piece_.size())));
      const ssize_t got = ::pread(fd_.Get(), piece_.data(), wanted, offset);
      if (got < 0 && errno == EINTR) continue;
      // A kept file never changes; one cut short is no old content.
      if (got <= 0) throw EFReadError(path_, EFReadError::Reason::ShortRead, got < 0 ? errno : 0);
      out.Append(TextView(piece_.data(), static_cast<std::size_t>(got)));
      offset += got;
    }
  }

 private:
  UniqueFd fd_;
  off_t size_;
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


// The files of `entry` to put back, the one saved last first.
// A file rewritten in place whose run was killed in the middle of the
// write: its old content is in the copy an unfinished save leaves, which
// the user is told of, and no later run will take the file until then.
bool TornInPlace(const JournalFile& file, const RunGuards& guards) {
  return !file.saved && file.in_place && guards.LeftoverCopyOf(file.old.dev, file.old.ino);
}

std::vector<FileToRestore> FilesToRestore(const RunEntry& entry, int entry_folder,
                                          const RunGuards& guards) {
  // A file rewritten in place keeps its inode, whichever of its names was
  // listed; any other is known by its path.
  std::map<std::string, FileToRestore> by_path;
  for (const JournalFile& file : entry.files) {
    if (!file.saved && !journal::RewrittenBeforeItsRecord(file, entry_folder) &&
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

// The old file left under a hidden name beside the file, by a kill between
// the swap and its move into the run entry.
// The old content to put back, and where it was found when that was beside
// the file, under the hidden name a swap gave it: that name goes once the
// file has its old content again.
struct KeptOld {
  UniqueFd fd;
  UniqueFd left_in;       // the file's folder, when found there
  std::string left_name;  // the hidden name there
  bool recovery_copy = false;  // in the state folder, with its file's path beside it
  off_t size = 0;              // the kept file's size
};

KeptOld FindDisplaced(const JournalFile& file) {
  KeptOld found;
  UniqueFd folder(::open(FolderOf(file.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return found;
  const int copy = ::dup(folder.Get());
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return found;
  }
  while (const dirent* e = ::readdir(dir)) {
    struct stat st;
    if (e->d_name[0] != '.' || std::string_view(e->d_name).find(".okikae-") == std::string_view::npos ||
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

KeptOld OpenKept(const JournalFile& file, int entry, const std::string& run_id,
                 journal::KeptRunFolders& elsewhere) {
  if (file.saved && file.kept == journal::Kept::None) {
    throw Explained(EFOpenError(file.path), Why::NotKept, run_id);
  }
  KeptOld kept;
  kept.fd = UniqueFd(::openat(entry, journal::KeptName(file.number).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!kept.fd.Valid() && !file.kept_on.empty()) kept.fd = elsewhere.OpenOld(file);
  // A copy that a power loss cut short is no old content: the old file left
  // beside the file, if any, is.
  struct stat st;
  if (kept.fd.Valid() && (::fstat(kept.fd.Get(), &st) != 0 ||
                          (file.old_size_known && st.st_size != file.old.size))) {
    kept.fd.Close();
  }
  if (kept.fd.Valid()) kept.size = st.st_size;
  if (!kept.fd.Valid() && !file.in_place) kept = FindDisplaced(file);
  if (!kept.fd.Valid()) throw Explained(EFOpenError(file.path), Why::NotKept, run_id);
  return kept;
}

// The hidden name an old content was found under goes, if it still holds it,
// and a recovery copy's path beside it. Throws EWriteError naming `path` (put
// back by then) where a name of a recovery copy stays: a later run would
// find it.
void RemoveLeftName(const KeptOld& kept, const std::string& path) {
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
  const RunEntry& entry;
  int entry_folder;
  RunMode mode;
  journal::RunJournal* own;  // keeps what the undo displaces
  UndoObserver& observer;
  std::function<void(std::size_t)> mark;  // file N of the entry was put back
  std::function<void()> keep_marks;        // the marks written now: a signal ends the undo
  // File N holds what the run wrote again, now known as this file: an undo
  // in place that failed wrote it back, which moved its times.
  std::function<void(std::size_t, const struct stat&)> still_written;
  // The run's folders at other mounts' tops, found once each.
  std::shared_ptr<journal::KeptRunFolders> kept_elsewhere = std::make_shared<journal::KeptRunFolders>();
};

std::vector<std::string> StillWrittenRecord(std::size_t number, const struct stat& now) {
  return {"rewritten",
          std::to_string(number),
          std::to_string(now.st_dev),
          std::to_string(now.st_ino),
          std::to_string(now.st_size),
          std::to_string(now.st_mtim.tv_sec),
          std::to_string(now.st_mtim.tv_nsec),
          std::to_string(now.st_ctim.tv_sec),
          std::to_string(now.st_ctim.tv_nsec)};
}

// One file made ready to be put back: the checks made, and in a real undo
// its save prepared (its record in the undo's journal written).
struct ReadyFile {
  const FileToRestore* file = nullptr;
  bool in_place = false;  // the save writes over the file itself
  KeptOld left;  // only where the old content was found beside the file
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
KeptOld KeptFromTornCopy(LeftoverCopy left, const std::string& copy_path,
                         const std::string& path) {
  KeptOld kept;
  kept.left_in = OpenStateFolderFor(path);
  kept.left_name = copy_path.substr(copy_path.rfind('/') + 1);
  kept.recovery_copy = true;
  kept.fd = std::move(left.copy);
  kept.size = left.size;
  return kept;
}

ReadyFile MakeReadyFrom(const Restoring& r, const FileToRestore& file, KeptOld kept,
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
  auto [left, copy_path] = FindTornCopy(last, guards, r.entry.id);
  LoadedFile loaded =
      OpenTextFile(last.path, guards.WithoutLeftoverCopyOf(last.old.dev, last.old.ino));
  if (MatchLeftover(left, loaded.file.Get(), loaded.seen) != LeftoverMatch::AsCutLeft) {
    throw Explained(EFChangedError(last.path), Why::ChangedSinceRun, r.entry.id);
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
  KeptOld kept = OpenKept(*file.first, r.entry_folder, r.entry.id, *r.kept_elsewhere);
  LoadedFile loaded = OpenTextFile(last.path, guards);
  if (!journal::StillAsWritten(last.written, loaded.seen)) {
    throw Explained(EFChangedError(last.path), Why::ChangedSinceRun, r.entry.id);
  }
  return MakeReadyFrom(r, file, std::move(kept), std::move(loaded), piece);
}

ReadyFile MakeReadyFrom(const Restoring& r, const FileToRestore& file, KeptOld kept,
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
  if (!r.still_written || refused.Reason() != Why::Unspecified ||
      ::lstat(last.path.c_str(), &now) != 0 || now.st_dev != last.written.dev ||
      now.st_ino != last.written.ino || now.st_size != last.written.size) {
    return;
  }
  const bool written_back = file.in_place && refused.Kind() == FailureKind::Write;
  const bool swapped_back = !file.in_place && refused.Kind() == FailureKind::Changed &&
                            last.written.times_known &&
                            now.st_mtim.tv_sec == last.written.mtime.tv_sec &&
                            now.st_mtim.tv_nsec == last.written.mtime.tv_nsec;
  if (written_back || swapped_back) r.still_written(last.number, now);
}

// A batch of files made ready, each or the reason it was refused, in order.
struct ReadyBatch {
  std::vector<ReadyFile> files;
  std::vector<std::exception_ptr> refusals;  // beside files: null where made ready
};

ReadyBatch MakeBatchReady(const Restoring& r, const std::vector<FileToRestore>& files,
                          std::size_t begin, std::size_t end, const RunGuards& guards,
                          std::vector<char>& piece) {
  ReadyBatch batch;
  for (std::size_t i = begin; i < end; ++i) {
    try {
      batch.files.push_back(MakeReady(r, files[i], guards, piece));
      batch.refusals.emplace_back();
    } catch (...) {
      batch.files.emplace_back();
      batch.refusals.push_back(std::current_exception());
    }
  }
  return batch;
}

// Whether a save's failure says the file was saved, and a name stayed.
bool SavedLeavingAName(const Exception& failure) {
  const Why why = failure.Reason();
  return why == Why::OldFileLeft || why == Why::CopyLeft || why == Why::CopyPathLeft;
}

// Each file of a batch put in place in order; the refusals told in their
// turn. A file put back has the name its old content was found under go.
void PutBatchInPlace(const Restoring& r, ReadyBatch& batch, PendingFlush& flush,
                     RestoreTally& tally) {
  for (std::size_t i = 0; i < batch.files.size(); ++i) {
    StopIfInterrupted();
    ReadyFile& file = batch.files[i];
    std::vector<std::exception_ptr> left;
    try {
      if (batch.refusals[i]) std::rethrow_exception(batch.refusals[i]);
      if (file.save) PutInPlace(std::move(*file.save), flush);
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

// Makes the next batch ready on a thread of its own while the undo puts the
// one before in place, as a run's worker does: one thread for the whole undo,
// handed one batch at a time. It takes no signal: those are the undo's, on
// its own thread.
class BatchAhead {
 public:
  BatchAhead(const Restoring& r, const std::vector<FileToRestore>& files, const RunGuards& guards)
      : r_(r), files_(files), guards_(guards), thread_([this] { Work(); }) {}
  BatchAhead(const BatchAhead&) = delete;
  BatchAhead& operator=(const BatchAhead&) = delete;
  ~BatchAhead() {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Entries [begin, end) are made ready through `piece`, which stays the
  // batch's until it is put in place.
  void Start(std::size_t begin, std::size_t end, std::vector<char>& piece) {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      job_ = Job{begin, end, &piece};
    }
    changed_.notify_all();
  }
  ReadyBatch Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_.has_value(); });
    ReadyBatch batch = std::move(*done_);
    done_.reset();
    return batch;
  }

 private:
  struct Job {
    std::size_t begin;
    std::size_t end;
    std::vector<char>* piece;
  };

  void Work() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || job_.has_value(); });
      if (stopping_) return;
      const Job job = *job_;
      job_.reset();
      lock.unlock();
      ReadyBatch batch = MakeBatchReady(r_, files_, job.begin, job.end, guards_, *job.piece);
      lock.lock();
      done_ = std::move(batch);
      changed_.notify_all();
    }
  }

  const Restoring& r_;
  const std::vector<FileToRestore>& files_;
  const RunGuards& guards_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> job_;
  std::optional<ReadyBatch> done_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is made
};

UndoTotals RestoreAll(const Restoring& r) {
  UndoTotals totals;
  RestoreTally tally(r, totals);
  PendingFlush flush;
  // A journal never names a file where old contents are kept; one written
  // before runs refused such files might.
  ProtectedFiles keep_folders;
  journal::AddKeepFolders(keep_folders);
  const RunGuards guards = RunGuards::Gather(std::move(keep_folders));
  const std::vector<FileToRestore> files = FilesToRestore(r.entry, r.entry_folder, guards);
  // Two batches are held at once: each a share of what the open-file limit
  // spares.
  const std::size_t at_once =
      std::max<std::size_t>(1, std::min(kReadyAtOnce, SharesOfOpenFileLimit().files_ahead / 2));
  // A buffer for each of the two batches: a batch's content is read through
  // it again when it is written in place.
  std::vector<char> pieces[2] = {std::vector<char>(kPiece), std::vector<char>(kPiece)};
  HeldSignals held;
  try {
    BatchAhead ahead(r, files, guards);
    if (!files.empty()) ahead.Start(0, std::min(files.size(), at_once), pieces[0]);
    for (std::size_t begin = 0, turn = 0; begin < files.size(); begin += at_once, ++turn) {
      ReadyBatch batch = ahead.Take();
      const std::size_t next = begin + at_once;
      if (next < files.size()) {
        ahead.Start(next, std::min(files.size(), next + at_once), pieces[(turn + 1) % 2]);
      }
      PutBatchInPlace(r, batch, flush, tally);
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
    CutToLastLine(entry);
  }
  // A run killed while it wrote a record leaves half a line: the marks go
  // after the last whole one, or they would not read.
  void CutToLastLine(int entry) {
    const UniqueFd reader(::openat(entry, std::string(journal::kJournalName).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    if (!reader.Valid() || !ReadToEnd(reader.Get(), text) || text.empty() || text.back() == '\n') {
      return;
    }
    const auto last = text.rfind('\n');
    const off_t keep = last == std::string::npos ? 0 : static_cast<off_t>(last + 1);
    if (::ftruncate(fd_.Get(), keep) != 0) throw EWriteError(journal::RunsFolderPath() + "/" + id_, errno);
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

bool HasFileToPutBack(const RunEntry& entry, int entry_folder) {
  return std::any_of(entry.files.begin(), entry.files.end(), [&](const JournalFile& file) {
    return journal::StillToPutBack(file, entry_folder);
  });
}

// The entry `id`, or the newest with a file to put back.
std::string ChooseRun(int runs, const std::string& id) {
  if (!id.empty()) return id;
  const std::vector<std::string> ids = journal::RunIds(runs);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const UniqueFd entry(::openat(runs, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    RunEntry read;
    if (entry.Valid() && journal::ReadRunEntry(entry.Get(), *it, read) && HasFileToPutBack(read, entry.Get()) &&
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
                    [&] { held->WritePending(); },
                    [&](std::size_t number, const struct stat& now) {
                      held->Append(StillWrittenRecord(number, now));
                    }};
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
  RunEntry head;
  if (!entry.Valid() || !journal::ReadRunHeader(entry.Get(), id, head) || !head.all_or_nothing) {
    return false;
  }
  RunEntry read;
  return journal::ReadRunEntry(entry.Get(), id, read) && !read.ended;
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
  const RunEntry own = journal.ReadBack();
  const Restoring r{own, journal.EntryFolder(), RunMode::Rewrite, nullptr, observer,
                    [&](std::size_t number) { journal.MarkUndone(number); },
                    [&] { journal.WritePending(); },
                    {}};
  const UndoTotals totals = RestoreAll(r);
  try {
    journal.End("rolled-back");
  } catch (const Exception&) {
    // The files are back whatever the journal can still say: its end is
    // written as far as it can be, and the failure to tell is the run's own,
    // often this very journal's.
  }
  return totals;
}

std::size_t FinishInterruptedRollbacks(UndoObserver& observer) {
  const UniqueFd runs = journal::OpenRunsFolderIfAny();
  if (!runs.Valid()) return 0;
  std::size_t finished = 0;
  for (const std::string& id : journal::RunIds(runs.Get())) {
    const UniqueFd entry(::openat(runs.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Most runs go each file for itself: their heads tell, without reading
    // every file's record.
    RunEntry head;
    if (!entry.Valid() || !journal::ReadRunHeader(entry.Get(), id, head) || !head.all_or_nothing) {
      continue;
    }
    RunEntry read;
    if (!journal::ReadRunEntry(entry.Get(), id, read) || read.ended ||
        journal::EntryInUse(runs.Get(), id)) {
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
