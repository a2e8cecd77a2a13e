#include "journal_flusher.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "failures/failures.h"

namespace okikae::journal {

namespace {

// A flush this quick is a file system that keeps nothing on a disk.
constexpr std::chrono::microseconds kQuickFlush{50};

}  // namespace

JournalFlusher::JournalFlusher(UniqueFd journal, std::string path)
    : path_(std::move(path)), writer_(std::move(journal)), thread_([this] { Work(); }) {
  // Named, so that a look at the process tells it from the worker.
  (void)pthread_setname_np(thread_.native_handle(), "okikae-journal");
}

JournalFlusher::~JournalFlusher() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

std::uint64_t JournalFlusher::Append(const std::string& line, bool urgent) {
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

std::uint64_t JournalFlusher::Written() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return written_;
}

// The flushing thread: it flushes when a swap waits for a record, and then
// every record written so far, those of all the files made ready meanwhile
// (up to sixteen), in one write and one flush. Flushing each record as it
// comes would keep the swaps from waiting, but costs the disk a flush for
// nearly every file: on a disk that takes a tenth of a millisecond or more
// a flush, that is slower by far. It takes no signal: those are the run's,
// on its own thread.
void JournalFlusher::Work() {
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
// one caller at a time (flushing_).
bool JournalFlusher::FlushPending(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t target = written_;
  std::string lines;
  lines.swap(pending_);
  flushing_ = true;
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  const bool flushed = writer_.WriteOut(lines) && writer_.Flush();
  const int error = errno;
  const auto took = std::chrono::steady_clock::now() - began;
  lock.lock();
  last_flush_took_ = std::chrono::duration_cast<std::chrono::microseconds>(took);
  flushing_ = false;
  if (flushed) flushed_ = target;
  else flush_error_ = error;
  // Records that never reached the file wait again, for a rollback to read.
  if (writer_.OnFile() + pending_.size() < written_) pending_.insert(0, lines);
  flush_done_.notify_all();
  // A record made urgent meanwhile is the flushing thread's.
  if (flushed && urgent_end_ > flushed_) work_.notify_one();
  return flushed;
}

bool JournalFlusher::FlushesAreQuick() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return last_flush_took_ < kQuickFlush;
}

bool JournalFlusher::Flushed(std::uint64_t end) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return flushed_ >= end;
}

void JournalFlusher::FlushThrough(std::uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (flushed_ >= end) return;
  // A flush that costs next to nothing is made here: handing it to the
  // flushing thread and waiting for it would cost more.
  if (!flushing_ && flush_error_ == 0 && last_flush_took_ < kQuickFlush) {
    if (!FlushPending(lock)) throw EWriteError(path_, flush_error_);
    if (flushed_ >= end) return;
  }
  urgent_end_ = std::max(urgent_end_, end);
  work_.notify_one();
  flush_done_.wait(lock, [&] { return flushed_ >= end || flush_error_ != 0; });
  if (flushed_ < end) throw EWriteError(path_, flush_error_);
}

void JournalFlusher::WriteThrough(std::uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A flush going on has taken the records waiting; what it wrote tells.
  flush_done_.wait(lock, [this] { return !flushing_; });
  if (flush_error_ != 0) throw EWriteError(path_, flush_error_);
  if (writer_.OnFile() >= end) return;
  if (!writer_.WriteOut(pending_)) {
    flush_error_ = errno;
    throw EWriteError(path_, flush_error_);
  }
  pending_.clear();
}

void JournalFlusher::WritePending() noexcept {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (flushing_ || pending_.empty()) return;
  if (writer_.WriteOut(pending_)) pending_.clear();
}

void JournalFlusher::TakeBackFrom(std::uint64_t begin) noexcept {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (flushing_ || begin > written_) return;
  // Once a flush failed, nothing flushes: what is not on the file waits in
  // memory, after what is.
  const std::uint64_t on_file = writer_.OnFile();
  if (begin >= on_file) {
    pending_.resize(std::min(pending_.size(), static_cast<std::size_t>(begin - on_file)));
  } else {
    if (!writer_.ZeroFrom(begin)) return;
    pending_.clear();
  }
  written_ = begin;
  flushed_ = std::min(flushed_, begin);
  // No swap waits for what is gone: a flushing thread still owed it would
  // flush for ever, and the journal would never close.
  urgent_end_ = std::min(urgent_end_, begin);
}

void JournalFlusher::CutRoom() noexcept {
  const std::lock_guard<std::mutex> guard(mutex_);
  writer_.CutRoom();
}

}  // namespace okikae::journal
