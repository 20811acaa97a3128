// Barrier: blocking until the last arrival, one leader per round over many
// rounds, the degenerate sizes, and the Debug forms.
#include "std/src/sync/barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::std::sync::Barrier;
using nolm::std::sync::BarrierWaitResult;

TEST(Barrier, TheLastArrivalLeadsAndReleasesTheOthers) {
  Barrier barrier(3);
  std::atomic<int> arrived{0}, released{0}, leaders{0};
  std::vector<std::thread> early;
  for (int i = 0; i < 2; ++i) {
    early.emplace_back([&] {
      arrived.fetch_add(1);
      if (barrier.wait().is_leader()) leaders.fetch_add(1);
      released.fetch_add(1);
    });
  }
  while (arrived.load() < 2) std::this_thread::yield();
  EXPECT_EQ(released.load(), 0);
  EXPECT_TRUE(barrier.wait().is_leader());
  for (auto& t : early) t.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(leaders.load(), 0);
}

TEST(Barrier, ReusedOverManyRoundsWithOneLeaderEach) {
  constexpr int kThreads = 6, kRounds = 500;
  Barrier barrier(kThreads);
  std::vector<std::atomic<int>> leaders(kRounds);
  std::vector<std::atomic<int>> passed(kRounds);
  std::atomic<int> early{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        passed[round].fetch_add(1);
        if (barrier.wait().is_leader()) leaders[round].fetch_add(1);
        // Nobody leaves a round before everyone has entered it.
        if (passed[round].load() != kThreads) early.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(early.load(), 0);
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(leaders[round].load(), 1) << "round " << round;
  }
}

TEST(Barrier, ZeroOrOneThreadNeverBlocks) {
  Barrier none(0), one(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(none.wait().is_leader());
    EXPECT_TRUE(one.wait().is_leader());
  }
}

TEST(Barrier, DebugForms) {
  Barrier barrier(2);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", barrier), "Barrier { .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", BarrierWaitResult(true)), "BarrierWaitResult { is_leader: true }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", BarrierWaitResult(false)),
            "BarrierWaitResult {\n    is_leader: false,\n}");
}

}  // namespace
