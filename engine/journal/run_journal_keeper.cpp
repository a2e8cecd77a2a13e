#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <cerrno>

#include "failures/failures.h"
#include "files/io_loops.h"
#include "files/recovery_copy.h"
#include "free_space.h"
#include "journal/run_journal.h"
#include "journal_flusher.h"
#include "mount_keeps.h"
#include "removals_after_flush.h"

namespace okikae::journal {

namespace {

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

// A copy of everything `old` holds as `name` in `folder`: a reflink where the
// file system makes one, else the kernel's copy. It takes its name only
// when whole, so that a kill in the middle never leaves half a copy where a
// later undo would take it for the old content; it reaches the disk with
// the next flush of the copies (RemovalsAfterFlush).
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
    return !durable_ || journal_.records_->Flushed(record_end_) || journal_.records_->FlushesAreQuick();
  }

  void BeforeReplacing() override {
    try {
      if (durable_) journal_.records_->FlushThrough(record_end_);
      else journal_.records_->WriteThrough(record_end_);
    } catch (const Exception& failure) {
      throw Explained(EWriteError(listed_, failure.ErrorNumber()), Why::JournalUnwritable,
                      journal_.records_->Path());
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
    if (!journal_.free_space_->RoomFor(journal_.EntryFolder(), size)) return NotKept(kBelowFloor);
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
    return journal_.removals_->RemoveOnceFlushed(folder, hidden, seen);
  }

  bool TakeRecoveryCopy(RecoveryCopy& copy) override {
    // The copy is on the state folder's file system already: it moves.
    if (!journal_.free_space_->RoomFor(journal_.EntryFolder(), 0) ||
        !copy.MoveInto(journal_.EntryFolder(), KeptName(file_.number))) {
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
  const std::uint64_t end = Append(FileRecord{record.number, record.path, record.in_place,
                                               record.old, true, record.written, record.kept_on});
  return std::make_unique<Keeper>(*this, std::move(record), file.path, end,
                                  KeepsOverARestart(file));
}

void RunJournal::Saved(const JournalFile& file, bool urgent) {
  // A file rewritten in place keeps its inode: this record is the best word
  // that it holds the new content, and goes to the disk at once (`urgent`),
  // off this thread (after a kill before it does, the old content kept in
  // the entry tells it).
  Append(SavedRecord{file.number, file.written, file.kept, file.not_kept_why}, urgent);
  const std::lock_guard<std::mutex> guard(mutex_);
  ++saved_count_;
  if (file.kept != Kept::None) return;
  ++not_kept_count_;
  if (not_kept_.size() < kMostNotKeptTold) not_kept_.push_back(file);
}

}  // namespace okikae::journal
