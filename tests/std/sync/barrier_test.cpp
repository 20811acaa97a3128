// Barrier: blocking until the last arrival, one leader per round over many
// rounds, the degenerate sizes, and the Debug forms.
#include "std/src/sync/barrier.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::std::sync::Barrier;
using nolm::std::sync::BarrierWaitResult;

// Whether the thread `tid` of this process is asleep (state S in its stat
// line, the field after the parenthesised name).
bool is_sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

TEST(Barrier, TheLastArrivalLeadsAndReleasesTheOthers) {
  Barrier barrier(3);
  std::atomic<int> released{0}, leaders{0};
  std::atomic<pid_t> tids[2] = {0, 0};
  std::vector<std::thread> early;
  for (int i = 0; i < 2; ++i) {
    early.emplace_back([&, i] {
      tids[i] = gettid();
      if (barrier.wait().is_leader()) leaders.fetch_add(1);
      released.fetch_add(1);
    });
  }
  // Both early callers are blocked inside the barrier.
  for (auto& tid : tids) {
    while (tid.load() == 0 || !is_sleeping(tid.load())) std::this_thread::yield();
  }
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
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", BarrierWaitResult(true)),
            "BarrierWaitResult { is_leader: true }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", BarrierWaitResult(false)),
            "BarrierWaitResult {\n    is_leader: false,\n}");
}

}  // namespace
