// The system allocator's alignment rules and the out-of-memory path.
#include "std/src/alloc.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "alloc/src/alloc.h"
#include "support/no_unwind.h"
#include "support/process.h"

namespace {

bool is_aligned(const void* p, size_t align) {
  return reinterpret_cast<uintptr_t>(p) % align == 0;
}

// Byte i holds (seed + i * 7) mod 256, so with seed 3 the block starts 3, 10, 17, and byte 37
// wraps to 6. As 7 is odd, the pattern repeats only after 256 bytes, and data copied to a slightly
// wrong offset does not match.
void fill(void* p, size_t n, unsigned char seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
}

// Takes the seed given to fill and reads only the first n bytes. After a realloc, n must be the
// smaller of the two sizes, since bytes past it were never filled.
bool has_fill(const void* p, size_t n, unsigned char seed) {
  const auto* b = static_cast<const unsigned char*>(p);
  // The cast repeats the wrap done in fill; without it the sum would be compared as a size_t and
  // differ once it passes 255.
  for (size_t i = 0; i < n; ++i)
    if (b[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  return true;
}

TEST(SystemAllocator, OverAlignedRequestsAreAligned) {
  for (size_t align : {32, 64, 4096, 65536}) {
    // Several blocks, so a lucky malloc address cannot pass for alignment.
    void* blocks[8];
    // The reference stores each result in the array, so all eight blocks are live at once and must
    // have distinct addresses.
    for (void*& p : blocks) {
      // The size stays below the alignment and is no multiple of it: 17 bytes for 32, 32769 for
      // 65536.
      p = __nolm_alloc(align / 2 + 1, align);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(is_aligned(p, align)) << "align " << align;
      fill(p, align / 2 + 1, 1);
    }
    for (void* p : blocks) __nolm_dealloc(p, align / 2 + 1, align);
  }
}

TEST(SystemAllocator, SmallBlockWithLargerAlignmentIsAligned) {
  void* p = __nolm_alloc(4, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(is_aligned(p, 8));
  __nolm_dealloc(p, 4, 8);
}

// The library's calls to posix_memalign are observed by a fixture that
// defines its own (see tests/programs/alloc_paths.cpp).
TEST(SystemAllocator, ChoosesPosixMemalignExactlyWhenMallocCannotServe) {
  nolm_test::RunResult r = nolm_test::run_fixture("alloc_paths");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  // The table shows malloc serving a request only when the alignment is at most 16 and at most the
  // size: 16 16 goes to malloc, but 8 16, 32 32 and even 0 1 do not.
  EXPECT_EQ(r.out,
            "alloc 4 8 memalign aligned\n"
            "zeroed 4 8 memalign aligned\n"
            "alloc 16 16 malloc aligned\n"
            "zeroed 16 16 malloc aligned\n"
            "alloc 8 16 memalign aligned\n"
            "zeroed 8 16 memalign aligned\n"
            "alloc 64 8 malloc aligned\n"
            "zeroed 64 8 malloc aligned\n"
            "alloc 1 1 malloc aligned\n"
            "zeroed 1 1 malloc aligned\n"
            "alloc 0 1 memalign aligned\n"
            "zeroed 0 1 memalign aligned\n"
            "alloc 32 32 memalign aligned\n"
            "zeroed 32 32 memalign aligned\n"
            "realloc 64 16 malloc aligned\n"
            "realloc 8 16 memalign aligned\n"
            "realloc 64 32 memalign aligned\n");
}

TEST(SystemAllocator, ZeroedOverAlignedBlockIsZero) {
  // 12388 bytes: three whole 4096-byte units and a tail of 100, so zeroing that stops at a
  // multiple of the alignment would show.
  constexpr size_t kSize = 3 * 4096 + 100, kAlign = 4096;
  // Dirty a block of the same shape first, so reuse of it would show.
  void* dirty = __nolm_alloc(kSize, kAlign);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xAB, kSize);
  __nolm_dealloc(dirty, kSize, kAlign);

  void* p = __nolm_alloc_zeroed(kSize, kAlign);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(is_aligned(p, kAlign));
  const auto* b = static_cast<const unsigned char*>(p);
  // Counting first gives one failure with a total instead of up to 12388 separate ones.
  size_t nonzero = 0;
  for (size_t i = 0; i < kSize; ++i) nonzero += b[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  __nolm_dealloc(p, kSize, kAlign);
}

TEST(SystemAllocator, OverAlignedReallocKeepsAlignmentAndCopiesTheSmallerSize) {
  constexpr size_t kAlign = 64;
  void* p = __nolm_alloc(256, kAlign);
  ASSERT_NE(p, nullptr);
  fill(p, 256, 3);

  // Only the first 48 bytes survive, and from here the block's size is 48, which the final dealloc
  // has to pass.
  p = __nolm_realloc(p, 256, kAlign, 48);  // shrink below the alignment
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(is_aligned(p, kAlign));
  EXPECT_TRUE(has_fill(p, 48, 3));

  // None of these sizes is a multiple of 4096. Each block doubles, and the check stops at the old
  // size because the added half has no defined content.
  for (size_t size : {100000, 5000, 300000}) {
    void* q = __nolm_alloc(size, 4096);
    ASSERT_NE(q, nullptr);
    fill(q, size, 9);
    q = __nolm_realloc(q, size, 4096, size * 2);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(is_aligned(q, 4096));
    EXPECT_TRUE(has_fill(q, size, 9)) << size;
    __nolm_dealloc(q, size * 2, 4096);
  }
  __nolm_dealloc(p, 48, kAlign);
}

TEST(SystemAllocator, FailedOverAlignedReallocLeavesTheOldBlock) {
  void* p = __nolm_alloc(1000, 4096);
  ASSERT_NE(p, nullptr);
  fill(p, 1000, 5);
  // No system can serve half the address space.
  const size_t huge = std::numeric_limits<size_t>::max() / 2;
  EXPECT_EQ(__nolm_realloc(p, 1000, 4096, huge), nullptr);
  // Calls the fallback directly on the same block, which relies on the failed call before it
  // having left p allocated.
  EXPECT_EQ(nolm::std::sys::alloc::realloc_fallback(p, 1000, 4096, huge), nullptr);
  EXPECT_TRUE(has_fill(p, 1000, 5));
  __nolm_dealloc(p, 1000, 4096);
}

TEST(SystemAllocator, HugeRequestsFailWithNull) {
  const size_t huge = std::numeric_limits<size_t>::max() / 2;
  // By the table above, alignments 8 and 16 lead to malloc at this size and 4096 to
  // posix_memalign, so failure is checked on both routes.
  EXPECT_EQ(__nolm_alloc(huge, 8), nullptr);
  EXPECT_EQ(__nolm_alloc(huge, 4096), nullptr);
  EXPECT_EQ(__nolm_alloc_zeroed(huge, 16), nullptr);
  EXPECT_EQ(__nolm_alloc_zeroed(huge, 4096), nullptr);
}

TEST(SystemAllocator, AllocErrorHandlerDoesNotAskToPanic) {
  EXPECT_FALSE(__nolm_alloc_error_handler_should_panic_v2());
}

TEST(OutOfMemory, DefaultHookReportsTheSizeAndAborts) {
  nolm_test::RunResult r = nolm_test::run_fixture("oom");
  ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.term_signal(), SIGABRT);
  EXPECT_EQ(r.err, "memory allocation of 1099511627776 bytes failed\n");
  EXPECT_EQ(r.out, "");
}

TEST(OutOfMemory, CustomHookReceivesTheRequestAndTheAbortFollows) {
  nolm_test::RunResult r = nolm_test::run_fixture("oom", {.args = {"hook"}});
  ASSERT_TRUE(r.signaled()) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.term_signal(), SIGABRT);
  // The exact match also shows that the default report is not printed beside the hook's line.
  EXPECT_EQ(r.err, "hook: size 1099511627776, align 4096\n");
}

TEST(OutOfMemory, ReportIsDroppedSilentlyWhenStandardErrorIsClosed) {
  // The fixture runs without descriptor 2, so the report has nowhere to go, yet the process must
  // still end by SIGABRT.
  nolm_test::RunResult r = nolm_test::run_fixture("oom", {.close_fds = {2}});
  ASSERT_TRUE(r.signaled()) << r.describe();
  EXPECT_EQ(r.term_signal(), SIGABRT);
  EXPECT_EQ(r.err, "");
}

// The sizes are the two extremes: 2^64 - 1, which needs 20 digits, and 0. Exit code 7 is reached
// only if both calls return, and the closing $ rules out further output.
TEST(OutOfMemory, DefaultHookWritesTheLargestSizeInFull) {
  // In a child: the hook writes to descriptor 2 and must not abort by itself.
  EXPECT_EXIT(
      {
        nolm::std::alloc::default_alloc_error_hook(
            nolm::Layout{std::numeric_limits<size_t>::max(), 1});
        nolm::std::alloc::default_alloc_error_hook(nolm::Layout{0, 1});
        _exit(7);
      },
      testing::ExitedWithCode(7),
      "memory allocation of 18446744073709551615 bytes failed\nmemory allocation of 0 bytes "
      "failed\n$");
}

TEST(OutOfMemory, RdlHandlerPanicsWithTheMessageInTheAllocSource) {
  // The [^\n]* accepts whatever follows "alloc" in the location, so the test does not depend on a
  // line number.
  EXPECT_EXIT(nolm_test::without_unwinding([] { __rdl_alloc_error_handler(12345, 8); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/alloc/src/alloc[^\n]*:\nmemory allocation of 12345 bytes "
              "failed\n");
}

TEST(OutOfMemory, CompileTimeFormPanicsAllocationFailed) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                nolm::alloc::alloc::handle_alloc_error_::ct_error(nolm::Layout{1, 1});
              }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/alloc/src/alloc[^\n]*:\nallocation failed\n");
}

}  // namespace
