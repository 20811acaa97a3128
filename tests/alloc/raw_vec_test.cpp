// The growth core: the capacity sequence, the minimum capacities, exact
// growth, the two failure kinds and where each one is decided, shrinking,
// and the error texts.
#include "alloc/src/raw_vec/raw_vec.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <limits>
#include <vector>

#include "alloc/src/vec/vec.h"
#include "support/no_unwind.h"
#include "support/process.h"
#include "support/sanitizer.h"
#include "support/string_writer.h"

namespace {

using nolm::u64;
using nolm::u8;
using nolm::usize;
using nolm::Vec;
using nolm::alloc::collections::TryReserveError;
using nolm::alloc::raw_vec::AllocInit;
using nolm::alloc::raw_vec::RawVecInner;

// Largest count a usize holds. It serves both as the capacity that zero-sized elements report and
// as the base for requests that overflow.
constexpr usize kMax = std::numeric_limits<usize>::max();

// The three sizes probe how the first capacity depends on element size: 1024 bytes still starts at
// 4 elements, while 1025 and 2000 bytes start at 1.
struct Big {
  u8 bytes[2000];
};
struct Mid {
  u8 bytes[1024];
};
struct Large {
  u8 bytes[1025];
};

// The capacities a vector passes through while `n` elements are pushed.
template <class T>
std::vector<usize> capacities_while_pushing(usize n) {
  // Starts without a block, so the first recorded value is the minimum capacity for T.
  Vec<T> v;
  std::vector<usize> seen;
  for (usize i = 0; i < n; ++i) {
    v.push(T{});
    // Records a capacity only when it differs from the last one, which gives one entry per growth.
    // The empty test must come first because back() needs an element.
    if (seen.empty() || seen.back() != v.capacity()) seen.push_back(v.capacity());
  }
  return seen;
}

TEST(RawVecGrowth, FirstCapacityDependsOnElementSizeThenDoubles) {
  // Each count is one past a full block, so the last push forces the final doubling: the 65th u8
  // no longer fits in 64 and takes the capacity to 128.
  EXPECT_EQ(capacities_while_pushing<u8>(65), (std::vector<usize>{8, 16, 32, 64, 128}));
  EXPECT_EQ(capacities_while_pushing<u64>(17), (std::vector<usize>{4, 8, 16, 32}));
  EXPECT_EQ(capacities_while_pushing<Mid>(5), (std::vector<usize>{4, 8}));
  EXPECT_EQ(capacities_while_pushing<Large>(5), (std::vector<usize>{1, 2, 4, 8}));
  EXPECT_EQ(capacities_while_pushing<Big>(5), (std::vector<usize>{1, 2, 4, 8}));
}

TEST(RawVecGrowth, GrowOneRaisesSmallCapacitiesToTheMinimum) {
  // (capacity before, element size) -> capacity after one grow_one
  struct Case {
    usize cap, size, expected;
  };
  // The expected value is the larger of twice the old capacity and the minimum for the element
  // size: 8 for one byte, 4 up to 1024 bytes, 1 above that. So {3, 2} gives 6 because doubling
  // beats 4, while {1, 8} gives 4 because the minimum beats 2.
  const Case cases[] = {
      {0, 1, 8}, {1, 1, 8}, {4, 1, 8},    {8, 1, 16},   {0, 2, 4},    {1, 2, 4},    {2, 2, 4},
      {3, 2, 6}, {1, 8, 4}, {2, 1024, 4}, {3, 1024, 6}, {1, 1025, 2}, {0, 4096, 1}, {5, 4096, 10},
  };
  for (const Case& c : cases) {
    // Asking for the capacity directly reaches starting points such as 1 or 3 bytes-sized elements
    // that pushing from empty would skip.
    RawVecInner v = RawVecInner::with_capacity_in(c.cap, AllocInit::Uninitialized, 1, c.size);
    v.grow_one(1, c.size);
    EXPECT_EQ(v.raw_capacity(), c.expected) << "cap " << c.cap << " size " << c.size;
    // The block is released by hand, with the same alignment and element size that were passed
    // when it was allocated.
    v.deallocate(1, c.size);
  }
}

TEST(RawVecGrowth, AmortisedGrowthTakesTheRequiredCountWhenLarger) {
  Vec<u8> v;
  for (int i = 0; i < 8; ++i) v.push(static_cast<u8>(i));
  v.reserve(100);  // 8 + 100 beats 2 * 8
  EXPECT_EQ(v.capacity(), 108u);
  v.reserve(100);  // already room: nothing changes
  EXPECT_EQ(v.capacity(), 108u);
  // The length is still 8, so 109 slots are needed and only 108 exist. Growth takes the larger of
  // 109 and 2 * 108.
  v.reserve(101);  // one short: doubling wins
  EXPECT_EQ(v.capacity(), 216u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], i);  // contents survive the moves
}

TEST(RawVecGrowth, ExactGrowthSkipsDoublingAndMinimum) {
  Vec<u8> v;
  // Three is below the minimum of 8 that amortised growth would give bytes, so a result of 3 shows
  // the minimum was not applied.
  ASSERT_TRUE(v.try_reserve_exact(3).is_ok());
  EXPECT_EQ(v.capacity(), 3u);
  v.push(1);
  v.push(2);
  v.push(3);
  // The vector is full at 3, and 3 + 2 gives 5, where doubling would have given 6.
  v.reserve_exact(2);
  EXPECT_EQ(v.capacity(), 5u);
  ASSERT_TRUE(v.try_reserve(1).is_ok());  // amortised from here: room exists
  EXPECT_EQ(v.capacity(), 5u);
}

TEST(RawVecGrowth, ZeroSizedElementsNeverAllocateAndNeverGrow) {
  // The requested 100 is not stored for elements of size 0: the raw capacity stays 0 and the
  // pointer is just the alignment, 4.
  RawVecInner v = RawVecInner::with_capacity_in(100, AllocInit::Uninitialized, 4, 0);
  EXPECT_EQ(v.raw_capacity(), 0u);
  EXPECT_EQ(v.ptr(), reinterpret_cast<void*>(4));
  EXPECT_EQ(v.capacity(0), kMax);
  EXPECT_FALSE(v.needs_to_grow(5, 1000, 0));
  // With size 0 the capacity already counts as unlimited, so a call that really has to grow can
  // only mean the count overflowed. Both growth forms therefore report an error instead of
  // allocating.
  EXPECT_EQ(v.grow_amortized(0, 1, 4, 0).unwrap_err(), TryReserveError::capacity_overflow());
  EXPECT_EQ(v.grow_exact(0, 1, 4, 0).unwrap_err(), TryReserveError::capacity_overflow());
  // One element plus kMax more does not fit in usize, so even the unlimited capacity cannot
  // satisfy this request.
  EXPECT_EQ(v.try_reserve(1, kMax, 4, 0).unwrap_err(), TryReserveError::capacity_overflow());
  EXPECT_EQ(v.ptr(), reinterpret_cast<void*>(4));
}

TEST(RawVecGrowth, NoBlockMeansDanglingPointerEqualToAlignment) {
  EXPECT_EQ(Vec<u8>().data(), reinterpret_cast<u8*>(1));
  EXPECT_EQ(Vec<u64>().data(), reinterpret_cast<u64*>(8));
  EXPECT_EQ(Vec<u64>::with_capacity(0).data(), reinterpret_cast<u64*>(8));
  // A layout of zero bytes with no previous block succeeds and yields the alignment, 16, as its
  // pointer.
  auto empty = RawVecInner::finish_grow(nolm::Layout{0, 16}, nolm::None);
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(empty.value(), reinterpret_cast<void*>(16));
}

TEST(RawVecGrowth, ZeroedAllocationIsZero) {
  // Dirty a block of the same size first, so its reuse would show.
  {
    // Reserving all 512 slots up front keeps the pushes in one block of 4096 bytes, and the inner
    // scope frees it before the zeroed request of the same size.
    Vec<u64> dirty = Vec<u64>::with_capacity(512);
    for (int i = 0; i < 512; ++i) dirty.push(~u64(0));
  }
  nolm::alloc::raw_vec::RawVec<u64> v =
      nolm::alloc::raw_vec::RawVec<u64>::with_capacity_zeroed(512);
  ASSERT_EQ(v.capacity(), 512u);
  // Counting the nonzero words gives one failure with a total instead of up to 512 separate ones.
  usize nonzero = 0;
  for (usize i = 0; i < 512; ++i) nonzero += v.ptr()[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

TEST(RawVecFailure, LengthPlusAdditionalOverflowIsCapacityOverflow) {
  Vec<u8> v = {1, 2, 3};
  u8* before = v.data();
  usize cap = v.capacity();
  // This is the smallest request that overflows: 3 + (kMax - 2) is 2^64, which would wrap to 0.
  EXPECT_EQ(v.try_reserve(kMax - 2).unwrap_err(), TryReserveError::capacity_overflow());
  EXPECT_EQ(v.try_reserve_exact(kMax - 2).unwrap_err(), TryReserveError::capacity_overflow());
  // The vector is unchanged.
  EXPECT_EQ(v.data(), before);
  EXPECT_EQ(v.capacity(), cap);
  EXPECT_EQ(v, (Vec<u8>{1, 2, 3}));
}

TEST(RawVecFailureDeathTest, PanickingFormsReportCapacityOverflow) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Vec<u8> v = {1, 2, 3};
                v.reserve(kMax - 2);
              }),
              testing::KilledBySignal(SIGABRT), "panicked at [^\n]*:\ncapacity overflow\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Vec<u64> v;
                v.reserve_exact(usize(1) << 61);  // 2^64 bytes
              }),
              testing::KilledBySignal(SIGABRT), "capacity overflow");
  // No addition overflows here. The byte count itself is above the layout limit of 2^63 - 1.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)Vec<u8>::with_capacity(kMax); }),
              testing::KilledBySignal(SIGABRT), "capacity overflow");
}

TEST(RawVecFailureDeathTest, PanickingFormsSendAllocatorRefusalToTheOutOfMemoryPath) {
  // 2^63 - 1 bytes passes the layout check and is refused by the system.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Vec<u8> v;
                // The vector is empty, so the required count is exactly kMax / 2, and neither
                // doubling nor the minimum raises it past the limit.
                v.reserve(kMax / 2);
              }),
              testing::KilledBySignal(SIGABRT),
              "^" NOLM_TEST_ALLOCATOR_REFUSAL_NOTE
              "memory allocation of 9223372036854775807 bytes failed\n$");
}

TEST(RawVecFailure, AllocatorRefusalLeavesTheVectorUnchanged) {
  Vec<u64> v = {7, 8, 9};
  u64* before = v.data();
  // The largest block of u64 is 2^63 - 8 bytes, or 2^60 - 1 elements. The 3 already held are
  // subtracted because the request is for additional elements.
  auto r = v.try_reserve_exact(((usize(1) << 63) - 8) / 8 - 3);  // exactly the largest block
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(r.error(), TryReserveError::alloc_error(nolm::Layout{(usize(1) << 63) - 8, 8}));
  EXPECT_EQ(v.data(), before);
  EXPECT_EQ(v.capacity(), 3u);
  EXPECT_EQ(v, (Vec<u64>{7, 8, 9}));
}

// Whether the allocator was called is observed by a fixture that counts the
// calls through its own allocator entry points.
TEST(RawVecFailure, LayoutLimitIsCheckedBeforeAnyAllocatorCall) {
  nolm_test::RunResult r = nolm_test::run_fixture("alloc_calls", {.args = {"layout-limit"}});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  // A capacity overflow must show 0 calls and a refusal 1 call. For size 8, 2^60 elements make
  // 2^63 bytes and stop at the limit, while one element fewer reaches the allocator. With size 16,
  // 2^61 elements make 2^65 bytes, which would wrap to 0 if the multiplication were unchecked. The
  // realloc rows start from one element and must keep that capacity.
  EXPECT_EQ(r.out,
            "cap 9223372036854775807 size 1 align 1: AllocError(9223372036854775807, 1), calls 1, "
            "capacity 0\n"
            "cap 9223372036854775808 size 1 align 1: CapacityOverflow, calls 0, capacity 0\n"
            "cap 1152921504606846975 size 8 align 8: AllocError(9223372036854775800, 8), calls 1, "
            "capacity 0\n"
            "cap 1152921504606846976 size 8 align 8: CapacityOverflow, calls 0, capacity 0\n"
            "cap 576460752303423488 size 16 align 16: CapacityOverflow, calls 0, capacity 0\n"
            "cap 2305843009213693952 size 16 align 16: CapacityOverflow, calls 0, capacity 0\n"
            "cap 1152921504606846976 size 8 align 8 realloc: CapacityOverflow, calls 0, "
            "capacity 1\n"
            "cap 1152921504606846975 size 8 align 8 realloc: AllocError(9223372036854775800, 8), "
            "calls 1, capacity 1\n");
}

TEST(RawVecShrink, ShrinksToTheLengthOrFreesWhenEmpty) {
  Vec<u64> v = Vec<u64>::with_capacity(100);
  v.push(1);
  v.push(2);
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 2u);
  EXPECT_EQ(v, (Vec<u64>{1, 2}));
  // With the length at 0, the next shrink gives up the block entirely, and the pointer goes back
  // to the alignment value.
  v.clear();
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.data(), reinterpret_cast<u64*>(8));
  v.push(3);  // and it grows again from nothing
  EXPECT_EQ(v.capacity(), 4u);
}

TEST(TryReserveErrorText, DisplayAndDebugNameTheCause) {
  TryReserveError overflow = TryReserveError::capacity_overflow();
  // The layout given here appears only in the Debug text; Display names the cause without the size
  // or alignment.
  TryReserveError refused = TryReserveError::alloc_error(nolm::Layout{64, 8});
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", overflow),
            "memory allocation failed because the computed capacity exceeded the collection's "
            "maximum");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", refused),
            "memory allocation failed because the memory allocator returned an error");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", overflow), "TryReserveError { kind: CapacityOverflow }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", refused),
            "TryReserveError { kind: AllocError { layout: Layout { size: 64, align: 8 } } }");
}

}  // namespace
