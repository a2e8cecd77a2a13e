#pragma once
// Items 0 to count - 1 made on several worker threads and handed to one
// caller strictly in index order: each worker takes the next index nobody
// took yet and makes its result; the caller takes result after result,
// waiting only for the one whose turn it is. What the caller sees is the
// order of the indexes, however the workers' turns fall.
//
// The workers go ahead of the caller by a bounded number of results not
// yet taken (made, or being made) and a bounded sum of their sizes, so
// that what the results hold (descriptors, memory) stays the same whatever
// the count. The workers take no signal: those are the caller's, on its
// own thread.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace okikae {

template <class Result>
class OrderedWorkers {
 public:
  struct Limits {
    std::size_t workers = 1;  // threads (at least 1)
    std::size_t items = 16;   // results not yet taken, at most (at least 1)
    // The sizes (as `SizeOf` tells them) of the results made and not yet
    // taken: past this no worker starts on another index, unless nothing
    // at all is at hand (so a result of any size is made in its turn).
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
  };
  // The result of `index`, made on worker `worker` (0 to workers - 1), so
  // that it may use scratch of that worker's own. What it throws is the
  // result: Take throws it in that index's turn.
  using Make = std::function<Result(std::size_t index, std::size_t worker)>;
  using SizeOf = std::function<std::size_t(const Result&)>;

  // Starts the workers on items 0 to `count` - 1; `make` (and what it
  // uses) outlives this.
  OrderedWorkers(std::size_t count, Limits limits, Make make, SizeOf size_of = {})
      : count_(count), limits_(Checked(limits)), make_(std::move(make)), size_of_(std::move(size_of)) {
    Start();
  }
  // Stops the workers once each has made the result at hand, and drops
  // every result not taken.
  ~OrderedWorkers() { Stop(); }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // Whether every index has been taken.
  bool AllTaken() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return taken_ == count_;
  }
  // What a worker made of an index: its result, or what its maker threw.
  struct Made {
    std::optional<Result> result;
    std::exception_ptr failure;
  };
  // The next indexes' results, in index order: the first waited for, then
  // those made right after it, `most` at most (at least one), taken under
  // one lock. Not to be called once AllTaken.
  std::vector<Made> TakeMade(std::size_t most) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!FrontMade()) {
      // The caller waits for the workers: one more is to work, and wakes
      // another while the room ahead stays half empty.
      if (workers_waiting_ > 0 && MayStartNext()) may_go_on_.notify_one();
      caller_waits_ = true;
      made_.wait(lock, [this] { return FrontMade(); });
      caller_waits_ = false;
    }
    std::vector<Made> taken;
    while (taken.size() < std::max<std::size_t>(1, most) && FrontMade()) {
      taken.push_back(std::move(slots_.front().made));
      bytes_ -= slots_.front().bytes;
      slots_.pop_front();
      ++taken_;
    }
    // A sleeping worker is woken once half the results allowed are taken,
    // not at each: a wake costs more than a small item.
    const bool wake = workers_waiting_ > 0 && HalfEmpty();
    lock.unlock();
    if (wake) may_go_on_.notify_one();
    return taken;
  }
  // The next index's result, waited for; throws what its maker threw.
  Result Take() {
    Made made = std::move(TakeMade(1).front());
    if (made.failure) std::rethrow_exception(made.failure);
    return std::move(*made.result);
  }

 private:
  struct Slot {
    Made made;
    std::size_t bytes = 0;
    bool done = false;  // made, and left to the caller
  };

  static Limits Checked(Limits limits) {
    if (limits.workers == 0) limits.workers = 1;
    if (limits.items == 0) limits.items = 1;
    return limits;
  }

  // The workers start with every signal blocked, as this thread is meanwhile:
  // a signal never lands on a worker, even before its first instruction.
  void Start() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (std::size_t w = 0; w < limits_.workers; ++w) threads_.emplace_back([this, w] { Work(w); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      Stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void Stop() {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    may_go_on_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  // Under the lock: whether the caller's next result is made.
  bool FrontMade() const { return !slots_.empty() && slots_.front().done; }
  // Under the lock: whether at most half the results allowed are at hand.
  bool HalfEmpty() const { return next_ - taken_ <= limits_.items / 2; }
  // Under the lock: whether a worker may take the next index.
  bool MayStartNext() const {
    if (stopping_ || next_ == count_) return false;
    if (next_ - taken_ >= limits_.items) return false;
    return next_ == taken_ || bytes_ < limits_.bytes;
  }

  void Work(std::size_t worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!MayStartNext()) {
        ++workers_waiting_;
        may_go_on_.wait(lock, [this] { return stopping_ || next_ == count_ || MayStartNext(); });
        --workers_waiting_;
      }
      if (!MayStartNext()) return;
      const std::size_t index = next_++;
      // The woken one wakes another while the caller is catching up.
      if (workers_waiting_ > 0 && MayStartNext() && HalfEmpty()) may_go_on_.notify_one();
      // A slot stays where it is while others come and go at the deque's
      // ends; nobody else touches it until it is made.
      Slot& slot = slots_.emplace_back();
      lock.unlock();
      try {
        slot.made.result.emplace(make_(index, worker));
        if (size_of_) slot.bytes = size_of_(*slot.made.result);
      } catch (...) {
        slot.made.result.reset();
        slot.made.failure = std::current_exception();
      }
      lock.lock();
      slot.done = true;
      bytes_ += slot.bytes;
      const bool its_turn = index == taken_;
      // The caller waits for the front alone: any other result wakes nobody.
      if (its_turn && caller_waits_) made_.notify_one();
    }
  }

  const std::size_t count_;
  const Limits limits_;
  const Make make_;
  const SizeOf size_of_;

  mutable std::mutex mutex_;
  std::condition_variable may_go_on_;  // the workers wait on it
  std::condition_variable made_;       // the caller waits on it
  std::deque<Slot> slots_;  // indexes taken_ to next_ - 1, in order
  std::size_t next_ = 0;    // the next index a worker takes
  std::size_t taken_ = 0;   // indexes the caller has taken
  std::size_t bytes_ = 0;   // the sizes of the results made and not taken
  std::size_t workers_waiting_ = 0;
  bool caller_waits_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace okikae
