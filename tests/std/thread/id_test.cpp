// Thread ids: allocation from the counter, the per-thread slot, Debug and
// exhaustion.
#include "std/src/thread/id.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::u64;
using nolm::std::thread::ThreadId;
namespace id = nolm::std::thread::current::id;

TEST(ThreadId, IdsComeFromTheCounterAndAreNeverReused) {
  // The counter is shared by the whole process, so only order is checked: new_ returns a value
  // above the one loaded here.
  u64 before = ThreadId::COUNTER.load();
  ThreadId a = ThreadId::new_();
  ThreadId b = ThreadId::new_();
  EXPECT_NE(a.as_u64(), 0u);
  EXPECT_GT(a.as_u64(), before);
  EXPECT_GT(b.as_u64(), a.as_u64());
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(ThreadId::from_u64(0).is_none());
  EXPECT_TRUE(*ThreadId::from_u64(a.as_u64()) == a);
}

TEST(ThreadId, EachThreadGetsItsOwnStableId) {
  constexpr int THREADS = 8;
  u64 ids[THREADS] = {};
  bool stable[THREADS] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      // This has to come before current_id(), which fills the slot.
      EXPECT_TRUE(id::get().is_none());  // a new thread starts without one
      ThreadId first = nolm::std::thread::current_id();
      stable[t] = nolm::std::thread::current_id() == first && id::ID == first.as_u64();
      // Each thread writes only its own elements, and the joins below come before the reads, so
      // the arrays need no lock.
      ids[t] = first.as_u64();
    });
  }
  for (auto& t : threads) t.join();
  std::set<u64> distinct(ids, ids + THREADS);
  EXPECT_EQ(distinct.size(), size_t(THREADS));
  // The array starts zeroed, so a 0 here would also reveal a thread that stored no id.
  EXPECT_EQ(distinct.count(0), 0u);
  for (bool s : stable) EXPECT_TRUE(s);
  EXPECT_EQ(distinct.count(nolm::std::thread::current_id().as_u64()), 0u);
}

TEST(ThreadId, SetStoresTheGivenId) {
  // A fresh thread keeps the chosen id out of the main thread's slot.
  std::thread([] {
    ThreadId mine = ThreadId::new_();
    id::set(mine);
    EXPECT_TRUE(nolm::std::thread::current_id() == mine);
  }).join();
}

TEST(ThreadId, DebugIsATuple) {
  ThreadId t = *ThreadId::from_u64(42);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", t), "ThreadId(42)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", t), "ThreadId(\n    42,\n)");
}

TEST(ThreadIdDeathTest, ExhaustedCounterPanics) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                // The store happens in the death test's child process, so the parent's counter
                // stays usable. From 2^64 - 2, the first new_ yields 2^64 - 1 and the second has
                // nothing left.
                ThreadId::COUNTER.store(~u64(0) - 1);
                ThreadId last = ThreadId::new_();
                // Returning early means no SIGABRT, which fails the test.
                if (last.as_u64() != ~u64(0)) return;  // the last id is still handed out
                (void)ThreadId::new_();
              }),
              testing::KilledBySignal(SIGABRT),
              "failed to generate unique thread ID: bitspace exhausted");
}

}  // namespace
