#include "run/files_ahead.h"

#include "run/interruption.h"
#include "spinning_lock.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace okikae {

namespace {

using Identity = std::optional<std::pair<dev_t, ino_t>>;

// Named, so that a look at the process (and the tests' fault shim) tells
// each worker from the run's other threads; a name holds 15 bytes at most.
void NameWorker(std::thread& worker, std::size_t number) {
  const std::string name = "okikae-ahead-" + std::to_string(number % 100);
  (void)pthread_setname_np(worker.native_handle(), name.c_str());
}

}  // namespace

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
  const std::unique_lock<std::mutex> guard = Lock(mutex_);
  const std::size_t wanted = std::clamp<std::size_t>(limits_.workers, 1, kMostWorkers);
  for (std::size_t number = 0; number < wanted; ++number) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started do the work, or with
      // none the run handles every file itself.
      break;
    }
    NameWorker(workers_.back(), number);
    ++workers_running_;
  }
}

FilesAhead::~FilesAhead() {
  {
    const std::unique_lock<std::mutex> guard = Lock(mutex_);
    stopping_ = true;
    abandoned_.store(true);
  }
  claimers_.wake.notify_all();
  watchers_.wake.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // The slots' ready files go with them: their new files are removed, their
  // files let go.
}

void FilesAhead::ReadAhead(std::size_t index) {
  std::unique_lock<std::mutex> lock = Lock(mutex_);
  // The workers go at most limits_.files entries from the one at hand. The
  // list is read on once they have half of those left, a few paths at a
  // time, so that the run takes the lock once for them.
  const std::size_t read = done_ + window_.size();
  if (list_ended_ || (read > index && read - index > limits_.files / 2)) return;
  const std::size_t wanted = index + limits_.files - read;
  lock.unlock();
  // Read without the lock: a list on a pipe may keep the run waiting, not
  // the workers.
  std::vector<std::string> paths;
  bool ended = false;
  std::exception_ptr failure;
  try {
    while (paths.size() < wanted) {
      // Past the entry at hand, only what the list holds ready: a list
      // coming through a pipe is worked on as it comes.
      if (read + paths.size() > index && !paths_.NextIsReady()) break;
      std::optional<std::string> path = paths_.Next();
      if (!path) {
        ended = true;
        break;
      }
      paths.push_back(std::move(*path));
    }
  } catch (...) {
    ended = true;
    failure = std::current_exception();
  }
  Relock(lock);
  for (std::string& path : paths) window_.push_back(std::move(path));
  if (ended) {
    list_ended_ = true;
    list_failure_ = failure;
  }
  WakeClaimers();
}

const std::string* FilesAhead::Path(std::size_t index) {
  ReadAhead(index);
  const std::unique_lock<std::mutex> guard = Lock(mutex_);
  if (index < done_ || index - done_ >= window_.size()) {
    if (list_failure_) std::rethrow_exception(list_failure_);
    return nullptr;
  }
  return &window_[index - done_];
}

std::unique_ptr<FileAtHand> FilesAhead::Take(std::size_t index) {
  ReadAhead(index);
  std::unique_lock<std::mutex> lock = Lock(mutex_);
  if (index != done_) return nullptr;
  // With none ready, the run waits for a few: woken for each file, on a
  // fast file system the waking would cost more than the file.
  const bool none_ready = slots_.empty() || slots_.front().stage != Stage::Ready;
  if (none_ready) RunWaitsFor(kFilesAWake, lock, std::nullopt, true);
  if (slots_.empty() || slots_.front().stage != Stage::Ready) return nullptr;
  Slot& front = slots_.front();
  if (index < claims_end_) {
    if (!front.ready) LetGoOfItsFile(index, lock);
    return std::move(slots_.front().ready);
  }
  // Made ready while an earlier entry failed: the run handles it itself, if
  // it gets this far, and its new file goes now, its lock let go first.
  std::unique_ptr<FileAtHand> dropped = std::move(front.ready);
  bytes_ -= front.bytes;
  front.bytes = 0;
  lock.unlock();
  return nullptr;
}

void FilesAhead::LetGoOfItsFile(std::size_t index, std::unique_lock<std::mutex>& lock) {
  Slot probe;
  probe.path = slots_.front().path;
  struct stat st;
  if (::stat(probe.path->c_str(), &st) == 0) probe.identity.emplace(st.st_dev, st.st_ino);
  // Later entries found from now on compare themselves with what the name
  // shows now, not with what it showed when this entry was found.
  slots_.front().identity = probe.identity;
  std::vector<std::unique_ptr<FileAtHand>> dropped;
  DisplaceLater(index, probe, lock, dropped);
}

void FilesAhead::Done(std::size_t index) {
  std::unique_lock<std::mutex> lock = Lock(mutex_);
  if (index != done_) return;
  ++done_;
  if (!window_.empty()) window_.pop_front();
  if (!slots_.empty()) {
    bytes_ -= slots_.front().bytes;
    slots_.pop_front();
  }
  // Waiting workers go on once half the room ahead is free: one wake for
  // several files.
  if (slots_.size() <= limits_.files / 2 && bytes_ <= limits_.bytes / 2) WakeClaimers();
  WakeWatchers();
  // An entry the run handled itself held the later ones' records.
  RecordInOrder(lock);
}

void FilesAhead::WaitForReady(std::size_t count, std::chrono::microseconds longest) {
  std::unique_lock<std::mutex> lock = Lock(mutex_);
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

std::size_t FilesAhead::ReadyInARow() const {
  std::size_t ready = 0;
  while (ready < slots_.size() && slots_[ready].stage == Stage::Ready) ++ready;
  return ready;
}

// The workers can add nothing for now, or have added what the run waits for.
bool FilesAhead::RunMayGoOn() const {
  if (workers_running_ == 0 || stopping_) return true;
  const std::size_t ready = ReadyInARow();
  // No worker takes the entry at hand once an earlier one failed.
  if (run_needs_one_ && ready == 0) return slots_.empty() && done_ >= claims_end_;
  const bool all_wait =
      claimers_.count + watchers_.count == workers_running_;
  const bool large_next = ready > 0 && ready < slots_.size() && slots_[ready].large;
  return all_wait || large_next || ready >= run_wants_ || bytes_ >= limits_.bytes ||
         (list_ended_ && ready >= window_.size());
}

void FilesAhead::WakeRunIfItMayGoOn() {
  if (run_wants_ > 0 && RunMayGoOn()) run_may_go_on_.notify_one();
}

// A worker may take the next entry once the list has it, while the files
// ahead stay within the limits (the entry at hand always may be taken).
bool FilesAhead::MayClaim() const {
  const std::size_t next = done_ + slots_.size();
  if (next >= claims_end_ || next >= done_ + window_.size()) return false;
  return slots_.empty() || (slots_.size() < limits_.files && bytes_ < limits_.bytes);
}

// One worker for one entry: each that takes one wakes the next if another
// may be taken.
void FilesAhead::WakeClaimers() {
  if (claimers_.count > 0 && MayClaim()) claimers_.wake.notify_one();
}

void FilesAhead::WakeWatchers() {
  if (watchers_.count > 0) watchers_.wake.notify_all();
}

void FilesAhead::WorkerWaits(std::unique_lock<std::mutex>& lock, Waiters& waiters,
                             const std::function<bool()>& until) {
  if (until()) return;
  ++waiters.count;
  WakeRunIfItMayGoOn();
  waiters.wake.wait(lock, until);
  --waiters.count;
}

void FilesAhead::Work() {
  // Each worker streams through a buffer of its own.
  const PieceBuffer buffer;
  std::unique_lock<std::mutex> lock = Lock(mutex_);
  while (const std::optional<std::size_t> index = Claim(lock)) {
    Slot& slot = slots_[*index - done_];  // stays until the run is done with it
    lock.unlock();
    const bool go_on = WorkOn(*index, slot, buffer);
    Relock(lock);
    if (!go_on) break;
  }
  --workers_running_;
  WakeRunIfItMayGoOn();
}

std::optional<std::size_t> FilesAhead::Claim(std::unique_lock<std::mutex>& lock) {
  const auto nothing_left = [&] {
    const std::size_t next = done_ + slots_.size();
    return next >= claims_end_ || (list_ended_ && next >= done_ + window_.size());
  };
  WorkerWaits(lock, claimers_, [&] { return stopping_ || nothing_left() || MayClaim(); });
  if (stopping_ || nothing_left()) return std::nullopt;
  const std::size_t index = done_ + slots_.size();
  slots_.emplace_back().path = &window_[index - done_];
  WakeClaimers();
  return index;
}

bool FilesAhead::WorkOn(std::size_t index, Slot& slot, const PieceBuffer& buffer) {
  std::optional<FoundFile> found;
  if (!FindOnItsOwn(index, slot, found)) return false;
  if (!found) return true;
  std::unique_ptr<FileAtHand> ready;
  Identity loaded;
  try {
    ready = MakeReady(std::move(*found), buffer, loaded);
  } catch (...) {
    // The run meets the failure itself, in its place and with its message.
  }
  // Whole texts are held in memory; a streamed file's new content is on its
  // way to the disk, where the look-ahead is bounded as well.
  std::size_t bytes = 0;
  if (ready) bytes = ready->result ? ready->loaded.size() + ready->result->size()
                                   : static_cast<std::size_t>(ready->loaded_size);

  std::unique_lock<std::mutex> lock = Lock(mutex_);
  // What was loaded is what later entries must not load before it is put
  // in place, whatever the name showed a moment before.
  if (loaded) slot.identity = loaded;
  slot.bytes = bytes;
  bytes_ += bytes;
  // One displaced while it was made ready goes at once (Finish): the
  // entry that displaced it waits for that.
  if (ready && steps_.journal && !slot.displaced) {
    slot.unrecorded = std::move(ready);
    RecordInOrder(lock);
    return true;
  }
  Finish(index, slot, std::move(ready));
  return slot.made || slot.displaced;
}

void FilesAhead::RecordInOrder(std::unique_lock<std::mutex>& lock) {
  if (recording_) return;
  recording_ = true;
  while (!stopping_) {
    std::size_t at = done_;
    while (at < done_ + slots_.size() && !StillToRecord(slots_[at - done_])) ++at;
    if (at == done_ + slots_.size()) break;
    // The slot stays put meanwhile: the run passes no entry not yet ready.
    Slot& slot = slots_[at - done_];
    if (!slot.unrecorded) break;  // still being made ready, or left to the run
    std::unique_ptr<FileAtHand> ready = std::move(slot.unrecorded);
    lock.unlock();
    // Without the lock: the other workers and the run go on meanwhile.
    try {
      KeepOldContentOf(*ready, steps_);
    } catch (...) {
      ready.reset();  // the run meets the failure itself, at its turn
    }
    Relock(lock);
    Finish(at, slot, std::move(ready));
  }
  recording_ = false;
}

void FilesAhead::Finish(std::size_t index, Slot& slot, std::unique_ptr<FileAtHand> ready) {
  // An earlier entry turned out to be the same file: it waits for this
  // one's lock.
  if (slot.displaced) ready.reset();
  if (!ready) {
    bytes_ -= slot.bytes;
    slot.bytes = 0;
  }
  slot.made = ready != nullptr;
  slot.ready = std::move(ready);
  if (!slot.made && !slot.displaced) claims_end_ = std::min(claims_end_, index + 1);
  Publish(index, slot, Stage::Ready);
  if (slot.displaced) WakeWatchers();
}

std::unique_ptr<FileAtHand> FilesAhead::MakeReady(FoundFile found, const PieceBuffer& buffer,
                                                  Identity& identity) const {
  auto ready = std::make_unique<FileAtHand>();
  // Locked for its save at once: where another program holds a lock, the
  // run loads the file itself at its turn, under a shared lock, and tells
  // of it before its save is refused. A dry run locks as the run's own load.
  const bool rewrite = steps_.mode == RunMode::Rewrite;
  // The journal's record waits until no earlier entry can take the file
  // from this one (Record).
  FileSteps unrecorded = steps_;
  unrecorded.journal = nullptr;
  LoadInto(*ready, std::move(found), unrecorded, rewrite ? LoadLock::ForSaving : LoadLock::Shared);
  identity.emplace(ready->file->seen.st_dev, ready->file->seen.st_ino);
  // A large file is a long step: the worker stops between two pieces once
  // the run ends, or a signal came (the run then stops at its next safe point).
  ReplaceIn(*ready, unrecorded, buffer, [this](std::uint64_t) {
    if (abandoned_.load()) throw RunInterrupted();
    StopIfInterrupted();
  });
  if (rewrite) PrepareSaveOf(*ready, unrecorded);
  return ready;
}

}  // namespace okikae
