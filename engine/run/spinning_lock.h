#pragma once
// The lock of the files made ready ahead, taken by up to every worker and
// the run for a few instructions at a time.
#include <mutex>

namespace okikae {

// Tries to take a lock a moment before sleeping for it: it is held for a
// few instructions at a time, by up to every worker and the run, and a sleep
// and a wake would cost the run's thread more than the wait.
inline constexpr int kTriesBeforeSleeping = 200;

inline void Relock(std::unique_lock<std::mutex>& lock) {
  for (int tries = 0; tries < kTriesBeforeSleeping; ++tries) {
    if (lock.try_lock()) return;
  }
  lock.lock();
}

inline std::unique_lock<std::mutex> Lock(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
  Relock(lock);
  return lock;
}

}  // namespace okikae
