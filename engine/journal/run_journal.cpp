#include "journal/run_journal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <linux/magic.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <limits.h>

#include <cerrno>
#include <chrono>

#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/proc_fd.h"
#include "files/recovery_copy.h"
#include "journal/journal_line.h"
#include "journal/runs_folder.h"
#include "mount_keeps.h"

namespace okikae::journal {

namespace {

constexpr int kFirstRecordVersion = 1;
// The free space is asked again once this much was kept since it was last
// asked, so that a run of many small files asks rarely.
constexpr std::uint64_t kRoomRecheck = std::uint64_t{64} << 20;
// The journal's own room is given a mebibyte at a time.
constexpr std::uint64_t kRoomStep = std::uint64_t{1} << 20;
// A flush this quick is a file system that keeps nothing on a disk.
constexpr std::chrono::microseconds kQuickFlush{50};

std::string Number(std::uint64_t n) { return std::to_string(n); }
std::string Signed(std::int64_t n) { return std::to_string(n); }

std::string UtcName(std::time_t when) {
  struct tm parts {};
  ::gmtime_r(&when, &parts);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &parts);
  return name;
}

// The file's full path, its folder as the kernel names it: a later undo may
// start anywhere. Where the kernel does not name it (no /proc, or a path
// longer than PATH_MAX), the path as listed, from where the run was started;
// where no full path can be had at all, the file is not rewritten: a path
// that is not full would send an undo to another file.
std::string FullPath(const LoadedFile& f) {
  std::optional<std::string> folder = f.folder.KernelPath();
  if (!folder) {
    if (!f.path.empty() && f.path[0] == '/') return f.path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) {
      throw Explained(EFCreateError(f.path, errno), Why::NoFullPath);
    }
    // "(unreachable)/...": a folder outside the process's root.
    if (here[0] != '/') throw Explained(EFCreateError(f.path, ENOENT), Why::NoFullPath);
    return std::string(here) + "/" + f.path;
  }
  if (folder->back() != '/') *folder += '/';
  return *folder + f.name;
}

std::vector<std::string> IdentityFields(const struct stat& st) {
  return {Number(st.st_dev),          Number(st.st_ino),
          Signed(st.st_size),         Signed(st.st_mtim.tv_sec),
          Signed(st.st_mtim.tv_nsec), Signed(st.st_ctim.tv_sec),
          Signed(st.st_ctim.tv_nsec)};
}

FileIdentity IdentityOf(const struct stat& st, bool times) {
  FileIdentity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.times_known = times;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

// A copy of everything `old` holds as `name` in `folder`: a reflink where the
// file system makes one, else the kernel's copy. It takes its name only
// when whole, so that a kill in the middle never leaves half a copy where a
// later undo would take it for the old content; it reaches the disk with
// the next flush of the copies (RunJournal::FlushCopies).
bool CopyInto(int old, int folder, const std::string& name) {
  const std::string part = name + ".part";
  UniqueFd copy(::openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
  if (!copy.Valid()) return false;
  const bool copied = ::ioctl(copy.Get(), FICLONE, old) == 0 ||
                      (::lseek(old, 0, SEEK_SET) == 0 && CopyToEnd(old, copy.Get()));
  if (copied && ::renameat(folder, part.c_str(), folder, name.c_str()) == 0) return true;
  const int error = errno;
  (void)::unlinkat(folder, part.c_str(), 0);
  errno = error;
  return false;
}

// False for a file system in memory alone, which a restart empties.
bool FileSystemKeepsOverARestart(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  return fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC;
}

}  // namespace

// One file's way back: its record, written when the save was made ready,
// flushed before the new content takes the file's place. A file that a
// restart empties (on a tmpfs) gains nothing by a flush: no power loss can
// leave it rewritten. Its record is written all the same, for a kill to
// find, and its old content waits for no flush either.
class RunJournal::Keeper final : public OldContentKeeper {
 public:
  Keeper(RunJournal& journal, JournalFile file, std::string listed, std::uint64_t record_end,
         bool durable)
      : journal_(journal), file_(std::move(file)), listed_(std::move(listed)),
        record_end_(record_end), durable_(durable) {}

  // A flush that costs next to nothing (a tmpfs) is not worth waiting for
  // other files to share it, nor one the file does not need.
  bool RecordOnDisk() const override {
    return !durable_ || journal_.Flushed(record_end_) || journal_.FlushesAreQuick();
  }

  void BeforeReplacing() override {
    try {
      if (durable_) journal_.FlushThrough(record_end_);
      else journal_.WriteThrough(record_end_);
    } catch (const Exception& failure) {
      throw Explained(EWriteError(listed_, failure.ErrorNumber()), Why::JournalUnwritable,
                      journal_.JournalPath());
    }
  }

  bool TakeDisplaced(int folder, const std::string& hidden, int old,
                     const struct stat& seen) override {
    const auto size = static_cast<std::uint64_t>(seen.st_size);
    const std::string kept = KeptName(file_.number);
    if (!hidden.empty() && !file_.kept_on.empty()) {
      const MountKeeps::Move moved =
          journal_.mount_keeps_->MoveInto(file_.kept_on, folder, hidden, kept, size);
      if (moved == MountKeeps::Move::BelowFloor) return NotKept(kBelowFloor);
      if (moved == MountKeeps::Move::Moved) return Moved(size);
    }
    if (!journal_.RoomFor(size)) return NotKept(kBelowFloor);
    if (!hidden.empty()) {
      if (::renameat(folder, hidden.c_str(), journal_.EntryFolder(), kept.c_str()) == 0) {
        return Moved(size);
      }
      if (errno != EXDEV) return NotKept(kNotCopied);
    }
    if (size > journal_.settings_.copy_limit) return NotKept(kTooLarge);
    if (!CopyInto(old, journal_.EntryFolder(), kept)) return NotKept(kNotCopied);
    file_.kept = Kept::Copied;
    journal_.AddKept(size);
    // The copy takes its name only when whole, so a kill finds it whole;
    // for a power loss, which empties the file's own file system, it need
    // not reach the disk.
    if (!durable_) return false;
    // The old file keeps its name beside the file until its copy is on the
    // disk: a power loss before then still finds it there. One that has no
    // name left waits for its copy to reach the disk now.
    if (hidden.empty()) {
      if (::syncfs(journal_.EntryFolder()) != 0) return NotKept(kNotCopied);
      return false;
    }
    return journal_.RemoveOnceCopiesFlushed(folder, hidden, seen);
  }

  bool TakeRecoveryCopy(RecoveryCopy& copy) override {
    // The copy is on the state folder's file system already: it moves.
    if (!journal_.RoomFor(0) || !copy.MoveInto(journal_.EntryFolder(), KeptName(file_.number))) {
      return NotKept(kNotCopied);
    }
    file_.kept = Kept::Copied;
    journal_.AddKept(static_cast<std::uint64_t>(copy.Size()));
    return true;
  }

  void Placed(const struct stat* now) override {
    file_.saved = true;
    // Unknown times leave the file known by its device, inode and size.
    if (now) file_.written = IdentityOf(*now, true);
    journal_.Saved(file_, file_.in_place && durable_);
  }

 private:
  bool Moved(std::uint64_t size) {
    file_.kept = Kept::Moved;
    journal_.AddKept(size);
    return true;
  }
  bool NotKept(std::string_view why) {
    file_.kept = Kept::None;
    file_.not_kept_why = std::string(why);
    return false;
  }

  RunJournal& journal_;
  JournalFile file_;
  std::string listed_;  // the path as listed, for messages
  std::uint64_t record_end_;
  const bool durable_;  // the file's file system keeps it over a restart
};

RunJournal::RunJournal(UniqueFd runs, std::string id, UniqueFd entry, UniqueFd journal,
                       const JournalSettings& settings)
    : settings_(settings), runs_(std::move(runs)), id_(std::move(id)), entry_(std::move(entry)),
      journal_(std::move(journal)), durable_(FileSystemKeepsOverARestart(journal_.Get())),
      mount_keeps_(std::make_unique<MountKeeps>(KeptRunFolderName(id_), entry_.Get(),
                                                settings.free_floor_percent)) {
  flusher_ = std::thread([this] { Flush(); });
  // Named, so that a look at the process tells it from the worker.
  (void)pthread_setname_np(flusher_.native_handle(), "okikae-journal");
}

RunJournal::~RunJournal() {
  (void)FlushCopies();
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  flusher_.join();
}

std::unique_ptr<RunJournal> RunJournal::Begin(const RunHeader& header,
                                              const JournalSettings& settings) {
  bool made_runs = false;
  UniqueFd runs = OpenRunsFolder(&made_runs);
  const std::string folder = RunsFolderPath();
  const std::time_t now = ::time(nullptr);
  const std::string stem = UtcName(now);
  // Another run may take the same name meanwhile: the one whose folder is
  // made has it.
  std::string id = NextRunId(runs.Get(), stem);
  for (int tries = 0; ::mkdirat(runs.Get(), id.c_str(), 0700) != 0; ++tries) {
    const int error = errno;
    if (error != EEXIST || tries > 1000) {
      if (made_runs) RemoveRunsFolderIfEmpty();
      throw EFCreateError(folder, error);
    }
    id = NextRunId(runs.Get(), stem);
  }
  try {
    return BeginIn(std::move(runs), id, header, settings, now);
  } catch (...) {
    // A journal that could not begin (no room, say) leaves nothing behind.
    const UniqueFd again(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (again.Valid()) (void)RemoveEntry(again.Get(), id);
    if (made_runs) RemoveRunsFolderIfEmpty();
    throw;
  }
}

std::unique_ptr<RunJournal> RunJournal::BeginIn(UniqueFd runs, const std::string& id,
                                                const RunHeader& header,
                                                const JournalSettings& settings, std::time_t now) {
  const std::string folder = RunsFolderPath();
  UniqueFd entry(::openat(runs.Get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.Valid()) throw EFCreateError(folder + "/" + id, errno);
  UniqueFd journal(::openat(entry.Get(), std::string(kJournalName).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!journal.Valid() || ::flock(journal.Get(), LOCK_EX | LOCK_NB) != 0) {
    throw EFCreateError(folder + "/" + id, errno);
  }
  std::unique_ptr<RunJournal> made(
      new RunJournal(std::move(runs), id, std::move(entry), std::move(journal), settings));
  made->Append({"okikae-run", Number(kFirstRecordVersion)});
  made->Append({"started", Signed(now)});
  // The mode first: a later run reads it from the journal's head, whatever
  // the length of the texts.
  made->Append({"mode", header.all_or_nothing ? "all-or-nothing" : "each"});
  if (!header.undoes.empty()) made->Append({"undoes", header.undoes});
  made->Append({"search", header.search});
  made->Append({"replacement", header.replacement});
  // The entry's own name must be on the disk with its first records.
  made->FlushThrough(made->written_);
  if (::fsync(made->runs_.Get()) != 0) throw EWriteError(folder, errno);
  return made;
}

std::string RunJournal::JournalPath() const {
  return RunsFolderPath() + "/" + id_ + "/" + std::string(kJournalName);
}

// Records wait in memory until a flush, so that a file costs no call of its
// own to the journal: the records of the files made ready meanwhile go in
// one write and one flush.
std::uint64_t RunJournal::Append(const std::vector<std::string>& fields, bool urgent) {
  const std::string line = RecordLine(fields);
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    pending_ += line;
    written_ += line.size();
    if (!urgent) return written_;
    urgent_end_ = written_;
  }
  work_.notify_one();
  return urgent_end_;
}

// The flushing thread: it flushes when a swap waits for a record, and then
// every record written so far, those of all the files made ready meanwhile
// (up to sixteen), in one write and one flush. Flushing each record as it
// comes would keep the swaps from waiting, but costs the disk a flush for
// nearly every file: on a disk that takes a tenth of a millisecond or more
// a flush, that is slower by far. It takes no signal: those are the run's,
// on its own thread.
void RunJournal::Flush() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || (urgent_end_ > flushed_ && !flushing_); });
    if (urgent_end_ <= flushed_ || flushing_) return;  // stopping, nothing owed
    if (!FlushPending(lock)) return;
  }
}

// Writes every record so far and flushes them, the lock let go meanwhile;
// one caller at a time (flushing_). Where the journal's file system keeps
// nothing over a restart (a tmpfs), the write alone is what a later run can
// read: there is no disk to flush to.
bool RunJournal::FlushPending(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t target = written_;
  std::string lines;
  lines.swap(pending_);
  flushing_ = true;
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  const bool flushed = WriteOut(lines) && (!durable_ || ::fdatasync(journal_.Get()) == 0);
  const int error = errno;
  const auto took = std::chrono::steady_clock::now() - began;
  lock.lock();
  last_flush_took_ = std::chrono::duration_cast<std::chrono::microseconds>(took);
  flushing_ = false;
  if (flushed) flushed_ = target;
  else flush_error_ = error;
  // Records that never reached the file wait again, for a rollback to read.
  if (on_file_ + pending_.size() < written_) pending_.insert(0, lines);
  flush_done_.notify_all();
  // A record made urgent meanwhile is the flushing thread's.
  if (flushed && urgent_end_ > flushed_) work_.notify_one();
  return flushed;
}

bool RunJournal::FlushesAreQuick() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return last_flush_took_ < kQuickFlush;
}

bool RunJournal::Flushed(std::uint64_t end) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return flushed_ >= end;
}

void RunJournal::FlushThrough(std::uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (flushed_ >= end) return;
  // A flush that costs next to nothing is made here: handing it to the
  // flushing thread and waiting for it would cost more.
  if (!flushing_ && flush_error_ == 0 && last_flush_took_ < kQuickFlush) {
    if (!FlushPending(lock)) throw EWriteError(JournalPath(), flush_error_);
    if (flushed_ >= end) return;
  }
  urgent_end_ = std::max(urgent_end_, end);
  work_.notify_one();
  flush_done_.wait(lock, [&] { return flushed_ >= end || flush_error_ != 0; });
  if (flushed_ < end) throw EWriteError(JournalPath(), flush_error_);
}

void RunJournal::WriteThrough(std::uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A flush going on has taken the records waiting; what it wrote tells.
  flush_done_.wait(lock, [this] { return !flushing_; });
  if (flush_error_ != 0) throw EWriteError(JournalPath(), flush_error_);
  if (on_file_ >= end) return;
  if (!WriteOut(pending_)) {
    flush_error_ = errno;
    throw EWriteError(JournalPath(), flush_error_);
  }
  pending_.clear();
}

bool RunJournal::KeepsOverARestart(const LoadedFile& file) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [dev, durable] : durable_devices_) {
      if (dev == file.seen.st_dev) return durable;
    }
  }
  const bool durable = FileSystemKeepsOverARestart(file.file.Get());
  const std::lock_guard<std::mutex> guard(mutex_);
  durable_devices_.emplace_back(file.seen.st_dev, durable);
  return durable;
}

void RunJournal::WritePending() noexcept {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (flushing_ || pending_.empty()) return;
  if (WriteOut(pending_)) pending_.clear();
}

void RunJournal::TakeBackFrom(std::uint64_t begin) noexcept {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (flushing_ || begin > written_) return;
  // Once a flush failed, nothing flushes: what is not on the file waits in
  // memory, after what is.
  if (begin >= on_file_) {
    pending_.resize(std::min(pending_.size(), static_cast<std::size_t>(begin - on_file_)));
  } else {
    // Zeros end the journal for a reader, as the room after the records does.
    const std::string zeros(static_cast<std::size_t>(on_file_ - begin), '\0');
    if (!PWriteFully(journal_.Get(), zeros.data(), zeros.size(), static_cast<off_t>(begin))) return;
    on_file_ = begin;
    pending_.clear();
  }
  written_ = begin;
  flushed_ = std::min(flushed_, begin);
  // No swap waits for what is gone: a flushing thread still owed it would
  // flush for ever, and the journal would never close.
  urgent_end_ = std::min(urgent_end_, begin);
}

// Records go into room given to the journal ahead, a mebibyte of zeros at a
// time, and flushed once: a flush of a record then writes its bytes and
// nothing else, where one that grew the file would make the file system
// commit everything the run has changed so far, for every file. A reader
// stops at the zeros, as at any record cut short.
bool RunJournal::WriteOut(const std::string& lines) {
  if (on_file_ + lines.size() > journal_room_ && !MakeRoom(on_file_ + lines.size())) return false;
  if (!PWriteFully(journal_.Get(), lines.data(), lines.size(), static_cast<off_t>(on_file_))) {
    return false;
  }
  on_file_ += lines.size();
  return true;
}

bool RunJournal::MakeRoom(std::uint64_t needed) {
  static const char kZeros[std::size_t{64} << 10] = {};
  const std::uint64_t room = (needed / kRoomStep + 1) * kRoomStep;
  for (std::uint64_t at = journal_room_; at < room; at += sizeof kZeros) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, room - at));
    if (!PWriteFully(journal_.Get(), kZeros, piece, static_cast<off_t>(at))) return false;
  }
  if (::fdatasync(journal_.Get()) != 0) return false;
  journal_room_ = room;
  return true;
}

std::unique_ptr<OldContentKeeper> RunJournal::KeeperFor(const LoadedFile& file,
                                                        const struct stat& replacement) {
  JournalFile record;
  record.path = FullPath(file);  // first: a file refused takes no number
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    record.number = next_number_++;
  }
  record.in_place = replacement.st_ino == file.seen.st_ino && replacement.st_dev == file.seen.st_dev;
  record.old = IdentityOf(file.seen, true);
  record.old_size_known = true;
  record.written = IdentityOf(replacement, false);
  if (!record.in_place) record.kept_on = mount_keeps_->PlaceFor(file.folder.Get());
  std::vector<std::string> fields{"file", Number(record.number), record.in_place ? "in-place" : "new",
                                  Number(file.seen.st_dev), Number(file.seen.st_ino),
                                  Number(replacement.st_dev), Number(replacement.st_ino),
                                  Signed(replacement.st_size), record.path, Signed(file.seen.st_size)};
  // Where the old file is kept, last, only where it is not the entry: a
  // journal that keeps all in its entry reads as before.
  if (!record.kept_on.empty()) fields.push_back(record.kept_on);
  const std::uint64_t end = Append(fields);
  return std::make_unique<Keeper>(*this, std::move(record), file.path, end,
                                  KeepsOverARestart(file));
}

void RunJournal::Saved(const JournalFile& file, bool urgent) {
  std::vector<std::string> fields{"saved", Number(file.number)};
  struct stat st {};
  st.st_dev = file.written.dev;
  st.st_ino = file.written.ino;
  st.st_size = file.written.size;
  st.st_mtim = file.written.mtime;
  st.st_ctim = file.written.ctime;
  std::vector<std::string> identity = IdentityFields(st);
  if (!file.written.times_known) {
    for (std::size_t time = 3; time < identity.size(); ++time) identity[time].assign(1, '-');
  }
  for (std::string& field : identity) fields.push_back(std::move(field));
  fields.push_back(file.kept == Kept::Moved ? "moved" : file.kept == Kept::Copied ? "copied" : "none");
  fields.push_back(file.not_kept_why);
  // A file rewritten in place keeps its inode: this record is the best word
  // that it holds the new content, and goes to the disk at once (`urgent`),
  // off this thread (after a kill before it does, the old content kept in
  // the entry tells it).
  Append(fields, urgent);
  const std::lock_guard<std::mutex> guard(mutex_);
  ++saved_count_;
  if (file.kept != Kept::None) return;
  ++not_kept_count_;
  if (not_kept_.size() < kMostNotKeptTold) not_kept_.push_back(file);
}

bool RunJournal::RoomFor(std::uint64_t size) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!room_known_ || kept_since_asked_ >= kRoomRecheck) {
    struct statvfs fs {};
    if (::fstatvfs(entry_.Get(), &fs) != 0) return false;
    const std::uint64_t total = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    const std::uint64_t free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    const std::uint64_t floor = total / 100 * settings_.free_floor_percent;
    room_ = free > floor ? free - floor : 0;
    room_known_ = true;
    kept_since_asked_ = 0;
  }
  if (size > room_) return false;
  room_ -= size;
  kept_since_asked_ += size;
  return true;
}

std::size_t RunJournal::SavedCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return saved_count_;
}

std::vector<JournalFile> RunJournal::NotKept() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return not_kept_;
}

std::vector<KeepRefusal> RunJournal::KeepFolderRefusals() const { return mount_keeps_->Refusals(); }

std::size_t RunJournal::NotKeptCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return not_kept_count_;
}

RunEntry RunJournal::ReadBack() {
  std::uint64_t end = 0;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    end = written_;
  }
  try {
    FlushThrough(end);
  } catch (const Exception&) {
    // A journal that cannot be flushed any more still reads: each file's
    // record reached the disk before its file was replaced, and what was
    // written since is in the file if not on the disk.
    WritePending();
  }
  RunEntry entry;
  if (!ReadRunEntry(entry_.Get(), id_, entry)) throw EFOpenError(JournalPath(), errno);
  return entry;
}

void RunJournal::MarkUndone(std::size_t number) { Append({"undone", Number(number), id_}); }

void RunJournal::AddKept(std::uint64_t size) {
  const std::lock_guard<std::mutex> guard(mutex_);
  kept_bytes_ += size;
}

bool RunJournal::RemoveOnceCopiesFlushed(int folder, const std::string& name,
                                         const struct stat& seen) {
  // The folder is found again by its path when the copies are flushed, not
  // held open meanwhile: a run may not spend handles on it. The name goes
  // then only if it still holds the very old file.
  std::optional<std::string> path = KernelPathOf(folder);
  if (!path) return !FlushCopies() || ::syncfs(entry_.Get()) != 0;
  if (removals_.size() >= kRemovalsWaiting) (void)FlushCopies();
  removals_.push_back(Removal{std::move(*path), name, seen.st_dev, seen.st_ino});
  return true;
}

bool RunJournal::FlushCopies() {
  if (removals_.empty()) return true;
  const bool flushed = ::syncfs(entry_.Get()) == 0;
  const int error = errno;
  for (const Removal& removal : removals_) {
    // A failed flush leaves every old file where it is, for an undo to find.
    if (!flushed) break;
    const UniqueFd folder(
        ::open(removal.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (folder.Valid() &&
        ::fstatat(folder.Get(), removal.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == removal.dev && now.st_ino == removal.ino) {
      (void)::unlinkat(folder.Get(), removal.name.c_str(), 0);
    }
  }
  removals_.clear();
  errno = error;
  return flushed;
}

void RunJournal::End(const std::string& how) {
  // A run has finished only once the old contents it copied in are on the
  // disk; until then each old file keeps its name beside its file.
  if (!FlushCopies() && how == "finished") {
    throw Explained(EWriteError(RunsFolderPath() + "/" + id_, errno), Why::NotFlushed);
  }
  std::uint64_t kept = 0;
  std::uint64_t begin = 0;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    kept = kept_bytes_;
    begin = written_;
  }
  Append({"kept", Number(kept)});
  try {
    FlushThrough(Append({"ended", how}));
  } catch (const Exception&) {
    // A run has finished only once its journal says so on the disk: until
    // then a rollback may follow, and a kill during it must leave the run
    // unfinished for the next run to take back. Any other end is as true
    // unflushed, and may reach the journal yet, as may the records before.
    if (how == "finished") TakeBackFrom(begin);
    WritePending();
    throw;
  }
  // The room left over goes; a journal that keeps it reads the same.
  const std::lock_guard<std::mutex> guard(mutex_);
  (void)::ftruncate(journal_.Get(), static_cast<off_t>(on_file_));
  journal_room_ = on_file_;
}

}  // namespace okikae::journal
