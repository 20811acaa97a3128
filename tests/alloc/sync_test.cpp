// Shared ownership: counts, destruction exactly once (also under racing
// owners on several threads), weak references outliving the value, and
// uniqueness for mutable access.
#include "alloc/src/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using nolm::alloc::sync::Arc;
using nolm::alloc::sync::Weak;

// The counter is reached through a pointer so that it can still be read after the value is gone,
// and it is atomic because the last owner may be released on another thread.
struct Tracked {
  std::atomic<int>* drops;
  int value;
  ~Tracked() { drops->fetch_add(1); }
};

TEST(Arc, CountsAndDestroysOnce) {
  std::atomic<int> drops{0};
  {
    Arc<Tracked> a = Arc<Tracked>::make(&drops, 7);
    EXPECT_EQ(Arc<Tracked>::strong_count(a), 1u);
    EXPECT_EQ(Arc<Tracked>::weak_count(a), 0u);
    Arc<Tracked> b = a;
    EXPECT_EQ(Arc<Tracked>::strong_count(a), 2u);
    EXPECT_TRUE(Arc<Tracked>::ptr_eq(a, b));
    EXPECT_EQ(b->value, 7);
    // The move hands b's share over to c, so the count stays at 2, where a copy would have made it
    // 3.
    Arc<Tracked> c = std::move(b);
    EXPECT_EQ(Arc<Tracked>::strong_count(a), 2u);
    // The raw pointer keeps c's share, which is why the count is still 2 with no handle for it.
    // The from_raw call below takes that share back; without it the value would never be destroyed
    // and drops would stay at 0.
    const Tracked* raw = std::move(c).into_raw();
    EXPECT_EQ(Arc<Tracked>::strong_count(a), 2u);
    Arc<Tracked> back = Arc<Tracked>::from_raw(raw);
    EXPECT_TRUE(Arc<Tracked>::ptr_eq(a, back));
    EXPECT_EQ(drops.load(), 0);
  }
  EXPECT_EQ(drops.load(), 1);
}

TEST(Arc, WeakUpgradesOnlyWhileAlive) {
  std::atomic<int> drops{0};
  Arc<Tracked> a = Arc<Tracked>::make(&drops, 1);
  Weak<Tracked> w = Arc<Tracked>::downgrade(a);
  EXPECT_EQ(Arc<Tracked>::weak_count(a), 1u);
  {
    auto up = w.upgrade();
    ASSERT_TRUE(up.is_some());
    EXPECT_EQ(Arc<Tracked>::strong_count(a), 2u);
  }
  a = Arc<Tracked>::make(&drops, 2);  // the first value loses its only owner
  EXPECT_EQ(drops.load(), 1);
  EXPECT_TRUE(w.upgrade().is_none());
  EXPECT_EQ(w.strong_count(), 0u);
}

TEST(Arc, GetMutOnlyWhenUnique) {
  Arc<int> a = Arc<int>::new_(5);
  int* p = Arc<int>::get_mut(a);
  ASSERT_NE(p, nullptr);
  *p = 6;
  EXPECT_EQ(*a, 6);
  {
    Arc<int> b = a;
    EXPECT_EQ(Arc<int>::get_mut(a), nullptr);
  }
  {
    Weak<int> w = Arc<int>::downgrade(a);
    // One weak handle is enough to refuse access although a is the sole strong owner, since it
    // could be upgraded to a second owner while the pointer is in use.
    EXPECT_EQ(Arc<int>::get_mut(a), nullptr);
  }
  EXPECT_NE(Arc<int>::get_mut(a), nullptr);
}

TEST(Arc, RacingOwnersDestroyExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> drops{0};
    std::vector<std::thread> threads;
    {
      Arc<Tracked> shared = Arc<Tracked>::make(&drops, round);
      for (int t = 0; t < 4; ++t) {
        // The capture copies shared on the main thread, so every thread has its own share before
        // the block's end releases the original, and the last release can fall on any thread.
        threads.emplace_back([copy = shared]() mutable {
          for (int i = 0; i < 1000; ++i) {
            Arc<Tracked> a = copy;
            Weak<Tracked> w = Arc<Tracked>::downgrade(a);
            EXPECT_TRUE(w.upgrade().is_some());
          }
        });
      }
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(drops.load(), 1);
  }
}

}  // namespace
