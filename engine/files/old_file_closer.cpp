#include "files/old_file_closer.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "files/descriptor_shares.h"

namespace okikae {

namespace {

// The closing threads take no signal: an interruption is the run's to
// handle, on its own thread.
class SignalsBlockedHere {
 public:
  SignalsBlockedHere() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsBlockedHere() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlockedHere(const SignalsBlockedHere&) = delete;
  SignalsBlockedHere& operator=(const SignalsBlockedHere&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

OldFileCloser::OldFileCloser() : OldFileCloser(SharesOfOpenFileLimit().closing_files) {}

OldFileCloser::OldFileCloser(std::size_t most_held)
    : most_held_(most_held), batch_(std::clamp<std::size_t>(most_held / 2, 1, kBatch)) {}

OldFileCloser::~OldFileCloser() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    ending_ = true;
  }
  queued_more_.notify_all();
  // The threads close what is still waiting before they end.
  for (std::thread& t : threads_) t.join();
}

void OldFileCloser::Close(UniqueFd file) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_ && most_held_ > 0) StartThreads();
  if (threads_.empty()) {
    lock.unlock();
    file.Close();
    return;
  }
  closed_one_.wait(lock, [&] { return waiting_.size() + closing_ < most_held_; });
  waiting_.push_back(std::move(file));
  // A thread is woken for a batch, not for each file: on a file system
  // whose close is quick, waking costs more than the close.
  const bool wake = waiting_.size() >= batch_;
  lock.unlock();
  if (wake) queued_more_.notify_one();
}

void OldFileCloser::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  draining_ = true;
  queued_more_.notify_all();
  closed_one_.wait(lock, [&] { return waiting_.empty() && closing_ == 0; });
  draining_ = false;
}

// Called with the mutex held. A thread started with every signal blocked
// inherits that mask.
void OldFileCloser::StartThreads() {
  started_ = true;
  const SignalsBlockedHere blocked;
  // More threads than files held would never have work.
  for (std::size_t i = 0; i < std::min(kThreads, most_held_); ++i) {
    try {
      threads_.emplace_back([this] { CloseFiles(); });
      // Named here rather than by the thread: the name is there from the start.
      (void)pthread_setname_np(threads_.back().native_handle(), "okikae-close");
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: see Close
    }
  }
}

void OldFileCloser::CloseFiles() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_more_.wait(lock, [&] {
      return ending_ || waiting_.size() >= batch_ || (draining_ && !waiting_.empty());
    });
    if (waiting_.empty()) return;  // ending, and nothing left
    std::vector<UniqueFd> batch;
    while (!waiting_.empty() && batch.size() < batch_) {
      batch.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    closing_ += batch.size();
    // Another thread takes the next batch meanwhile.
    const bool more = waiting_.size() >= batch_ || (draining_ && !waiting_.empty());
    lock.unlock();
    if (more) queued_more_.notify_one();
    // The old files have no name and nothing was written to them: a
    // failure to close one loses nothing.
    for (UniqueFd& file : batch) (void)file.Close();
    lock.lock();
    closing_ -= batch.size();
    closed_one_.notify_all();
  }
}

}  // namespace okikae
