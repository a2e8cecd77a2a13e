#include "run/files_ahead.h"

#include <sys/stat.h>


#include <optional>
#include <system_error>
#include <utility>


namespace okikae {

FilesAhead::FilesAhead(PathSequence& paths, FileSteps steps, Limits limits, RunGuards guards)
    : paths_(paths), steps_(steps), guards_(std::move(guards)), limits_(limits) {
  Start();
}

FilesAhead::FilesAhead(std::vector<std::string> paths, FileSteps steps, Limits limits,
                       RunGuards guards)
    : held_(std::make_unique<PathsInOrder>(std::move(paths))), paths_(*held_), steps_(steps),
      guards_(std::move(guards)), limits_(limits) {
  Start();
}

void FilesAhead::Start() {
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the run handles every file itself.
    worker_ended_ = true;
  }
}

FilesAhead::~FilesAhead() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  worker_may_go_on_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The slots' ready files go with them: their new files are removed, their
  // files let go.
}

void FilesAhead::ReadAhead(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The worker goes at most limits_.files entries from the one at hand.
  while (!list_ended_ && done_ + window_.size() < index + limits_.files) {
    // Past the entry at hand, only what the list holds ready: a list coming
    // through a pipe is worked on as it comes.
    const bool ahead = done_ + window_.size() > index;
    lock.unlock();
    // Read without the lock: a list on a pipe may keep the run waiting, not
    // the worker.
    std::optional<std::string> path;
    std::exception_ptr failure;
    try {
      if (ahead && !paths_.NextIsReady()) return;
      path = paths_.Next();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (path) {
      window_.push_back(std::move(*path));
    } else {
      list_ended_ = true;
      list_failure_ = failure;
    }
    WakeWorkerIfItMayGoOn();
  }
}

const std::string* FilesAhead::Path(std::size_t index) {
  ReadAhead(index);
  const std::lock_guard<std::mutex> guard(mutex_);
  if (index < done_ || index - done_ >= window_.size()) {
    if (list_failure_) std::rethrow_exception(list_failure_);
    return nullptr;
  }
  return &window_[index - done_];
}

std::unique_ptr<FileAtHand> FilesAhead::Take(std::size_t index) {
  ReadAhead(index);
  std::unique_lock<std::mutex> lock(mutex_);
  // With none ready, the run waits for a few: woken for each file, on a
  // fast file system the waking would cost more than the file.
  if (slots_.empty()) RunWaitsFor(kFilesAWake, lock, std::nullopt, true);
  if (slots_.empty() || index != done_) return nullptr;
  return std::move(slots_.front().ready);
}

void FilesAhead::Done(std::size_t index) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (index != done_) return;
  ++done_;
  if (!window_.empty()) window_.pop_front();
  if (!slots_.empty()) {
    bytes_ -= slots_.front().bytes;
    slots_.pop_front();
  }
  WakeWorkerIfItMayGoOn();
}

void FilesAhead::WaitForReady(std::size_t count, std::chrono::microseconds longest) {
  std::unique_lock<std::mutex> lock(mutex_);
  RunWaitsFor(count, lock, longest);
}

void FilesAhead::RunWaitsFor(std::size_t count, std::unique_lock<std::mutex>& lock,
                             std::optional<std::chrono::microseconds> longest, bool needs_one) {
  run_wants_ = std::max<std::size_t>(std::min(count, limits_.files), 1);
  run_needs_one_ = needs_one;
  const auto may_go_on = [&] { return RunMayGoOn(); };
  if (longest) {
    run_may_go_on_.wait_for(lock, *longest, may_go_on);
  } else {
    run_may_go_on_.wait(lock, may_go_on);
  }
  run_wants_ = 0;
}

// The worker can add nothing for now, or has added what the run waits for.
bool FilesAhead::RunMayGoOn() const {
  if (worker_ended_ || stopping_) return true;
  if (run_needs_one_ && slots_.empty()) return false;
  return worker_until_ != nullptr || slots_.size() >= run_wants_ || bytes_ >= limits_.bytes ||
         (list_ended_ && slots_.size() >= window_.size());
}

void FilesAhead::WakeRunIfItMayGoOn() {
  if (run_wants_ > 0 && RunMayGoOn()) run_may_go_on_.notify_one();
}

// The worker, once the slots are full, goes on when the run has taken half
// of them: one wake for several files.
bool FilesAhead::WorkerMayGoOn() const {
  if (stopping_) return true;
  const bool read = worker_index_ < done_ + window_.size();
  if (!read && !list_ended_) return false;
  if (slots_.empty()) return true;
  return worker_resumes_ ? slots_.size() <= limits_.files / 2 && bytes_ <= limits_.bytes / 2
                         : slots_.size() < limits_.files && bytes_ < limits_.bytes;
}

void FilesAhead::WakeWorkerIfItMayGoOn() {
  if (worker_until_ && (*worker_until_)()) worker_may_go_on_.notify_one();
}

void FilesAhead::WorkerWaits(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until) {
  if (until()) return;
  worker_until_ = &until;
  WakeRunIfItMayGoOn();
  worker_may_go_on_.wait(lock, until);
  worker_until_ = nullptr;
}

void FilesAhead::Work() {
  for (std::size_t index = 0;; ++index) {
    if (!WorkOn(index)) break;
  }
  const std::lock_guard<std::mutex> guard(mutex_);
  worker_ended_ = true;
  WakeRunIfItMayGoOn();
}

bool FilesAhead::WorkOn(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto read = [&] { return index < done_ + window_.size(); };
  worker_index_ = index;
  worker_resumes_ = slots_.size() >= limits_.files || bytes_ >= limits_.bytes;
  WorkerWaits(lock, [&] { return WorkerMayGoOn(); });
  if (stopping_ || !read()) return false;

  Slot slot;
  // Stays where it is until the run is done with the entry, and so with the slot.
  slot.path = &window_[index - done_];
  lock.unlock();
  std::optional<FoundFile> found;
  for (;;) {
    // Found, never opened, before it is known to be no file still waiting:
    // the same file twice is loaded the second time from what the first left.
    found.reset();
    slot.identity.reset();
    try {
      found.emplace(FindTextFile(*slot.path, guards_));
      const struct stat& st = found->loaded.seen;
      slot.identity.emplace(st.st_dev, st.st_ino);
    } catch (...) {
      // Refused before anything opened it: the run meets the refusal itself.
    }
    const bool small = found && static_cast<std::size_t>(found->loaded.seen.st_size) <= limits_.largest;

    lock.lock();
    if (!small) {
      // The run's own: a large file, or one the load refuses, which the
      // run's load refuses with the right message.
      const bool barrier = !slot.identity;
      slots_.push_back(std::move(slot));
      WakeRunIfItMayGoOn();
      // A file whose identity is unknown may turn out to be any later one.
      return !barrier || WaitUntilDoneBefore(index + 1, lock);
    }
    if (!SameAsAWaitingFile(slot)) break;
    // Once the earlier entry is put in place its name shows another inode:
    // look again.
    if (!WaitUntilDoneBefore(index, lock)) return false;
    lock.unlock();
  }
  lock.unlock();

  std::unique_ptr<FileAtHand> ready;
  try {
    ready = MakeReady(std::move(*found), slot);
  } catch (...) {
    // The run meets the failure itself, in its place and with its message.
  }
  const bool go_on = ready != nullptr;
  // Whole texts are held in memory; a streamed file's new content is on its
  // way to the disk, where the look-ahead is bounded as well.
  if (ready) slot.bytes = ready->result ? ready->loaded.size() + ready->result->size()
                                        : static_cast<std::size_t>(ready->loaded_size);
  slot.ready = std::move(ready);

  lock.lock();
  bytes_ += slot.bytes;
  slots_.push_back(std::move(slot));
  WakeRunIfItMayGoOn();
  return go_on;
}

std::unique_ptr<FileAtHand> FilesAhead::MakeReady(FoundFile found, Slot& slot) const {
  auto ready = std::make_unique<FileAtHand>();
  // Locked for its save at once: where another program holds a lock, the
  // run loads the file itself at its turn, under a shared lock, and tells
  // of it before its save is refused.
  LoadInto(*ready, std::move(found), steps_, LoadLock::ForSaving);
  // What was loaded is what later entries must not load before it is put in
  // place, whatever the name showed a moment before.
  slot.identity.emplace(ready->file->seen.st_dev, ready->file->seen.st_ino);
  ReplaceIn(*ready, steps_, buffer_);
  PrepareSaveOf(*ready, steps_);
  return ready;
}

bool FilesAhead::SameAsAWaitingFile(const Slot& slot) const {
  for (const Slot& waiting : slots_) {
    if (!waiting.identity || *waiting.identity == *slot.identity || *waiting.path == *slot.path)
      return true;
  }
  return false;
}

bool FilesAhead::WaitUntilDoneBefore(std::size_t index, std::unique_lock<std::mutex>& lock) {
  WorkerWaits(lock, [&] { return stopping_ || done_ >= index; });
  return !stopping_;
}

}  // namespace okikae
