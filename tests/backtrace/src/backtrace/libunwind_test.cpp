// `Frame::starts_at` (the capture's quick test through the unwinder's
// region start) against the lookup it shortcuts (`symbol_address() ==
// start`), on every live frame of real stacks, and for every function
// start met on the stack, 0, and addresses next to them. One stack passes
// a signal frame interrupted at the very first instruction of a function,
// where the unwinder's entry (found at the instruction pointer: the
// trapping function) and the lookup's (one byte before it: the function
// before) differ.
#include "backtrace/src/backtrace/libunwind.h"

#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>

#include <cstdint>
#include <random>
#include <vector>

// A function whose first instruction traps, right after another function
// (both with unwind information): the byte before the trap belongs to the
// other function.
extern "C" void nolm_test_trap_at_entry();
asm(R"(
  .text
  .type nolm_test_before_trap, @function
nolm_test_before_trap:
  .cfi_startproc
  ret
  .cfi_endproc
  .size nolm_test_before_trap, . - nolm_test_before_trap
  .globl nolm_test_trap_at_entry
  .type nolm_test_trap_at_entry, @function
nolm_test_trap_at_entry:
  .cfi_startproc
  ud2
  .cfi_endproc
  .size nolm_test_trap_at_entry, . - nolm_test_trap_at_entry
)");

namespace {

namespace bt = nolm::std::backtrace_engine::backtrace;

struct Check {
  std::vector<nolm::usize> starts;  // every function start seen, first pass
  size_t compared = 0;
  size_t matched = 0;
  size_t mismatches = 0;
};

Check* current = nullptr;

void collect_starts(Check& c) {
  bt::trace([&](const bt::Frame& f) {
    c.starts.push_back(f.symbol_address());
    return true;
  });
}

void compare_frames(Check& c) {
  std::mt19937_64 rng(c.starts.size());
  std::vector<nolm::usize> candidates = c.starts;
  candidates.push_back(0);
  candidates.push_back(reinterpret_cast<nolm::usize>(&nolm_test_trap_at_entry));
  for (nolm::usize s : c.starts) {
    candidates.push_back(s + 1);
    candidates.push_back(s - 1);
    candidates.push_back(s + rng() % 4096);
  }
  bt::trace([&](const bt::Frame& f) {
    const nolm::usize exact = f.symbol_address();
    for (nolm::usize s : candidates) {
      const bool quick = f.starts_at(s);
      ++c.compared;
      c.matched += quick;
      c.mismatches += quick != (exact == s);
    }
    return true;
  });
}

template <int N>
[[gnu::noinline]] void at_depth(Check& c) {
  if constexpr (N == 0) {
    collect_starts(c);
    compare_frames(c);
  } else {
    at_depth<N - 1>(c);
  }
  asm volatile("" ::: "memory");
}

sigjmp_buf back;

void on_trap(int) {
  at_depth<3>(*current);
  siglongjmp(back, 1);
}

}  // namespace

TEST(BacktraceFrame, StartsAtAgreesWithTheFunctionLookup) {
  Check plain;
  at_depth<20>(plain);
  EXPECT_GT(plain.starts.size(), 20u);
  EXPECT_EQ(plain.mismatches, 0u) << "of " << plain.compared;
  // Each frame matches its own start at least.
  EXPECT_GE(plain.matched, plain.starts.size());

  // From the handler of a trap at a function's entry.
  Check in_handler;
  current = &in_handler;
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = on_trap;
  ASSERT_EQ(sigaction(SIGILL, &sa, &old), 0);
  if (sigsetjmp(back, 1) == 0) nolm_test_trap_at_entry();
  sigaction(SIGILL, &old, nullptr);
  current = nullptr;
  EXPECT_GT(in_handler.starts.size(), 5u);
  EXPECT_EQ(in_handler.mismatches, 0u) << "of " << in_handler.compared;
}
