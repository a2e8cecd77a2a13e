#include "files/random_pool.h"

#include <pthread.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>

namespace okikae {

namespace {

// 4 KiB: 341 hidden names of 12 bytes for one getrandom.
constexpr std::size_t kPoolSize = 4096;

struct Pool {
  unsigned char bytes[kPoolSize];
  std::size_t used = kPoolSize;  // empty until first drawn from
};

thread_local Pool pool;

// In a forked child only the forking thread lives on; its pool is a copy of
// the parent's, which the parent goes on drawing from.
void EmptyPoolInChild() {
  std::memset(pool.bytes, 0, sizeof pool.bytes);
  pool.used = kPoolSize;
}

void EmptyPoolsOnFork() {
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, EmptyPoolInChild); });
}

}  // namespace

void DrawRandomBytes(unsigned char* out, std::size_t count) {
  if (count > kPoolSize / 4) {
    ::arc4random_buf(out, count);
    return;
  }
  EmptyPoolsOnFork();
  if (kPoolSize - pool.used < count) {
    ::arc4random_buf(pool.bytes, kPoolSize);
    pool.used = 0;
  }
  unsigned char* taken = pool.bytes + pool.used;
  std::memcpy(out, taken, count);
  std::memset(taken, 0, count);
  pool.used += count;
}

}  // namespace okikae
