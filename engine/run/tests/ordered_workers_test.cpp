#include "run/ordered_workers.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/named_rows.h"

namespace okikae {
namespace {

using test_support::PrintTo;

// What the workers did, as they did it.
struct Watch {
  std::mutex mutex;
  std::size_t at_hand = 0;      // being made, or made and not yet taken
  std::size_t most_at_hand = 0;
  std::vector<std::size_t> made;  // the indexes, in the order they were made
  bool signal_let_through = false;
  std::vector<bool> worker_seen;
};

// A result that counts itself out of `at_hand` when it goes.
class Held {
 public:
  Held(std::size_t index, Watch& watch) : index_(index), watch_(&watch) {}
  Held(Held&& other) noexcept : index_(other.index_), watch_(other.watch_) { other.watch_ = nullptr; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held& operator=(Held&&) = delete;
  ~Held() {
    if (!watch_) return;
    const std::lock_guard<std::mutex> guard(watch_->mutex);
    --watch_->at_hand;
  }
  std::size_t Index() const { return index_; }

 private:
  std::size_t index_;
  Watch* watch_;
};

bool AnySignalLetThrough() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE}) {
    if (!sigismember(&mask, s)) return true;
  }
  return false;
}

// Makes index `index`'s result; every third index takes longer, so that
// later ones are made first.
Held MakeHeld(std::size_t index, std::size_t worker, Watch& watch) {
  {
    const std::lock_guard<std::mutex> guard(watch.mutex);
    ++watch.at_hand;
    watch.most_at_hand = std::max(watch.most_at_hand, watch.at_hand);
    watch.worker_seen.at(worker) = true;
    if (AnySignalLetThrough()) watch.signal_let_through = true;
  }
  if (index % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (index % 7 == 5) {
    const std::lock_guard<std::mutex> guard(watch.mutex);
    --watch.at_hand;
    throw std::runtime_error("refused " + std::to_string(index));
  }
  Held held(index, watch);
  const std::lock_guard<std::mutex> guard(watch.mutex);
  watch.made.push_back(index);
  return held;
}

struct PoolCase {
  const char* name;
  std::size_t workers;
  std::size_t items;
};

class OrderedWorkersRows : public ::testing::TestWithParam<PoolCase> {};

// Whatever the workers' turns, the caller gets every index once, in order,
// a failure in its own turn, and never more than `items` results not yet
// taken.
TEST_P(OrderedWorkersRows, ResultsComeInIndexOrderWithinTheBound) {
  const PoolCase& c = GetParam();
  constexpr std::size_t kCount = 200;
  Watch watch;
  watch.worker_seen.assign(c.workers, false);
  OrderedWorkers<Held>::Limits limits;
  limits.workers = c.workers;
  limits.items = c.items;
  OrderedWorkers<Held> pool(kCount, limits, [&watch](std::size_t index, std::size_t worker) {
    return MakeHeld(index, worker, watch);
  });
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_FALSE(pool.AllTaken());
    if (i % 7 == 5) {
      try {
        pool.Take();
        ADD_FAILURE() << "index " << i << " was to fail";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "refused " + std::to_string(i));
      }
      continue;
    }
    EXPECT_EQ(pool.Take().Index(), i);
  }
  EXPECT_TRUE(pool.AllTaken());
  const std::lock_guard<std::mutex> guard(watch.mutex);
  // The pool's, and the one result the caller holds.
  EXPECT_LE(watch.most_at_hand, c.items + 1);
  EXPECT_EQ(watch.at_hand, 0u);
  EXPECT_FALSE(watch.signal_let_through);
}

INSTANTIATE_TEST_SUITE_P(Pools, OrderedWorkersRows,
                         ::testing::Values(PoolCase{"OneWorkerOneItem", 1, 1},
                                           PoolCase{"OneWorker", 1, 16},
                                           PoolCase{"EightWorkersFourItems", 8, 4},
                                           PoolCase{"EightWorkers", 8, 16},
                                           PoolCase{"MoreItemsThanWorkers", 3, 50}),
                         test_support::RowName());

// Taken several at once, the results still come in order, a failure in
// its place, never more than asked for.
TEST(OrderedWorkers, SeveralTakenAtOnceComeInOrder) {
  constexpr std::size_t kCount = 300;
  Watch watch;
  watch.worker_seen.assign(8, false);
  OrderedWorkers<Held>::Limits limits;
  limits.workers = 8;
  limits.items = 8;
  OrderedWorkers<Held> pool(kCount, limits, [&watch](std::size_t index, std::size_t worker) {
    return MakeHeld(index, worker, watch);
  });
  std::size_t next = 0;
  while (!pool.AllTaken()) {
    std::vector<OrderedWorkers<Held>::Made> made = pool.TakeMade(4);
    ASSERT_GE(made.size(), 1u);
    ASSERT_LE(made.size(), 4u);
    for (const OrderedWorkers<Held>::Made& m : made) {
      if (next % 7 == 5) {
        EXPECT_TRUE(m.failure && !m.result) << next;
      } else {
        EXPECT_TRUE(m.result && !m.failure) << next;
        if (m.result) EXPECT_EQ(m.result->Index(), next);
      }
      ++next;
    }
  }
  EXPECT_EQ(next, kCount);
  const std::lock_guard<std::mutex> guard(watch.mutex);
  // The pool's, and the four the caller holds.
  EXPECT_LE(watch.most_at_hand, limits.items + 4);
}

// Past the bytes allowed the workers wait for the caller, but a result
// larger than them all is still made when nothing else is at hand.
TEST(OrderedWorkers, BytesAtHandStayWithinTheBound) {
  constexpr std::size_t kCount = 60;
  std::mutex mutex;
  std::size_t bytes_at_hand = 0, most_bytes = 0;
  const auto size = [](std::size_t index) -> std::size_t { return index % 10 == 9 ? 500 : 10; };
  OrderedWorkers<std::size_t>::Limits limits;
  limits.workers = 4;
  limits.items = 32;
  limits.bytes = 100;
  {
    OrderedWorkers<std::size_t> pool(
        kCount, limits,
        [&](std::size_t index, std::size_t) {
          const std::lock_guard<std::mutex> guard(mutex);
          bytes_at_hand += size(index);
          most_bytes = std::max(most_bytes, bytes_at_hand);
          return index;
        },
        [&](const std::size_t& index) { return size(index); });
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::size_t index = pool.Take();
      EXPECT_EQ(index, i);
      const std::lock_guard<std::mutex> guard(mutex);
      bytes_at_hand -= size(index);
    }
  }
  // Started while under the bound: the last one started may pass it by
  // its own size, as the one large result does alone.
  EXPECT_LT(most_bytes, 100u + 4 * 500u);
  EXPECT_EQ(bytes_at_hand, 0u);
}

// Ended before every result is taken: the workers stop and every result
// made goes, none left behind.
TEST(OrderedWorkers, ResultsNotTakenGoWithThePool) {
  Watch watch;
  watch.worker_seen.assign(4, false);
  OrderedWorkers<Held>::Limits limits;
  limits.workers = 4;
  limits.items = 8;
  {
    OrderedWorkers<Held> pool(1000, limits, [&watch](std::size_t index, std::size_t worker) {
      return MakeHeld(index, worker, watch);
    });
    EXPECT_EQ(pool.Take().Index(), 0u);
    EXPECT_EQ(pool.Take().Index(), 1u);
  }
  const std::lock_guard<std::mutex> guard(watch.mutex);
  EXPECT_EQ(watch.at_hand, 0u);
  EXPECT_LE(watch.made.size(), 2u + 8u);
}

// No result at all: the workers end at once.
TEST(OrderedWorkers, NothingToMake) {
  std::atomic<int> calls{0};
  OrderedWorkers<int>::Limits limits;
  limits.workers = 8;
  const OrderedWorkers<int> pool(0, limits, [&calls](std::size_t, std::size_t) { return ++calls; });
  EXPECT_TRUE(pool.AllTaken());
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace okikae
