// The panic counts and the panicking test.
#include "std/src/panicking/panic_count.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace pc = nolm::std::panicking::panic_count;
using pc::MustAbort;

TEST(PanicCount, IncreaseAndDecreaseTrackBothCounts) {
  nolm::usize global = pc::GLOBAL_PANIC_COUNT.load();
  EXPECT_FALSE(nolm::std::thread::panicking());
  EXPECT_TRUE(pc::increase(true).is_none());  // proceed: the hook will run
  EXPECT_EQ(pc::get_count(), 1u);
  EXPECT_EQ(pc::GLOBAL_PANIC_COUNT.load(), global + 1);
  EXPECT_TRUE(nolm::std::thread::panicking());

  // A panic inside the hook must abort; only the global count moves.
  auto in_hook = pc::increase(true);
  ASSERT_TRUE(in_hook.is_some());
  EXPECT_EQ(*in_hook, MustAbort::PanicInHook);
  EXPECT_EQ(pc::get_count(), 1u);
  pc::GLOBAL_PANIC_COUNT.fetch_sub(1);

  pc::finished_panic_hook();
  EXPECT_TRUE(pc::increase(false).is_none());  // a panic while unwinding: count 2
  EXPECT_EQ(pc::get_count(), 2u);
  pc::decrease();
  pc::decrease();
  EXPECT_EQ(pc::get_count(), 0u);
  EXPECT_TRUE(pc::is_zero_slow_path());
  EXPECT_EQ(pc::GLOBAL_PANIC_COUNT.load(), global);
  EXPECT_FALSE(nolm::std::thread::panicking());
}

// The thread's own count decides: another thread's panic shows in the
// global count only.
TEST(PanicCount, PanickingIsPerThread) {
  EXPECT_TRUE(pc::increase(false).is_none());
  bool other_panicking = true;
  std::thread([&] { other_panicking = nolm::std::thread::panicking(); }).join();
  EXPECT_FALSE(other_panicking);
  EXPECT_TRUE(nolm::std::thread::panicking());
  pc::decrease();
}

TEST(PanicCountDeathTest, AlwaysAbortFlagWins) {
  EXPECT_EXIT(
      {
        pc::set_always_abort();
        auto r = pc::increase(true);
        bool ok = r.is_some() && *r == MustAbort::AlwaysAbort && pc::get_count() == 0 &&
                  !nolm::std::thread::panicking();  // the flag bit is not a panic
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
