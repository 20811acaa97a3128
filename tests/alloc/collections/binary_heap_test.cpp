// The max-heap against std::priority_queue over random pushes and pops,
// with element types that must not be moved as bytes, and its linear-time
// construction and sorted output.
#include "alloc/src/collections/binary_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "support/self_checking.h"
#include "support/string_writer.h"

namespace {

using nolm::u64;
using nolm::usize;
using nolm::alloc::collections::BinaryHeap;
using nolm_test::SelfChecking;

// Applies one random sequence of pushes and pops to both heaps and compares length and top after
// each step. `make` runs once for each container, so neither shares an object with the other.
template <class T, class Make>
void run_sequence(u64 seed, int range, Make make) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", values below " << range);
  std::mt19937_64 rng(seed);
  BinaryHeap<T> h;
  std::priority_queue<T> ref;
  for (int step = 0; step < 20000; ++step) {
    // Phases of 2000 steps alternate: about 70% pushes, then about 30%. The heap thus grows and is
    // drained again, which also exercises pops at or near empty.
    const bool growing = (step / 2000) % 2 == 0;
    if (rng() % 10 < (growing ? 7u : 3u)) {
      const int v = int(rng() % u64(range));
      h.push(make(v));
      ref.push(make(v));
    } else {
      auto got = h.pop();
      // Both must agree on being empty before either result is read.
      ASSERT_EQ(got.is_some(), !ref.empty());
      if (got.is_some()) {
        ASSERT_TRUE(*got == ref.top());
        ref.pop();
      }
    }
    ASSERT_EQ(h.len(), ref.size());
    if (!ref.empty()) {
      ASSERT_TRUE(*h.peek() == ref.top());
    }
  }
}

TEST(BinaryHeap, RandomSequencesMatchPriorityQueue) {
  // Few distinct values (many equal elements) and many.
  run_sequence<u64>(1, 10, [](int v) { return u64(v); });
  run_sequence<u64>(2, 1 << 30, [](int v) { return u64(v); });
}

TEST(BinaryHeapOfStdTypes, RandomSequencesMatchPriorityQueue) {
  run_sequence<std::string>(3, 5000, [](int v) {
    // Odd values give short strings and even ones long strings, so both kinds are moved about in
    // one heap. The order is that of the text, not of the number.
    return v % 2 ? std::to_string(v) : "a string long enough for the heap " + std::to_string(v);
  });
}

TEST(BinaryHeapOfSelfChecking, NoElementIsMovedAsBytesLostOrDestroyedTwice) {
  SelfChecking::reset();
  run_sequence<SelfChecking>(4, 1000, [](int v) { return SelfChecking(v); });
  {
    nolm::Vec<SelfChecking> v;
    // 7919 and 1000 share no factor, so the 500 values are distinct, and they arrive unsorted: 0,
    // 919, 838 and so on.
    for (int i = 0; i < 500; ++i) v.push(SelfChecking((i * 7919) % 1000));
    auto sorted = BinaryHeap<SelfChecking>::from(std::move(v)).into_sorted_vec();
    for (usize i = 1; i < sorted.len(); ++i) ASSERT_LE(sorted[i - 1].value(), sorted[i].value());
  }
  // Read after the inner block, when its vectors are gone too, so a live count other than 0 means
  // a lost or doubly destroyed element.
  EXPECT_EQ(SelfChecking::faults(), 0);
  EXPECT_EQ(SelfChecking::live(), 0);
}

TEST(BinaryHeap, FromAVectorIsAHeapAndSortsAscending) {
  std::mt19937_64 rng(5);
  for (usize n : {0, 1, 2, 3, 10, 1000}) {
    std::vector<u64> values(n);
    // With only 50 possible values, the run of 1000 is certain to contain duplicates.
    for (u64& x : values) x = rng() % 50;
    nolm::Vec<u64> v;
    for (u64 x : values) v.push(x);
    auto h = BinaryHeap<u64>::from(std::move(v));
    // The heap property: no child above its parent.
    auto s = h.as_slice();
    // The parent of slot i is (i - 1) / 2: slots 1 and 2 are checked against 0, slots 3 and 4
    // against 1.
    for (usize i = 1; i < s.len; ++i) ASSERT_LE(s.ptr[i], s.ptr[(i - 1) / 2]) << "n " << n;
    auto sorted = std::move(h).into_sorted_vec();
    std::sort(values.begin(), values.end());
    ASSERT_EQ(std::vector<u64>(sorted.begin(), sorted.end()), values);
  }
  BinaryHeap<u64> h = {3, 1, 2};
  EXPECT_EQ(*h.peek(), 3u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", BinaryHeap<u64>{5}), "[5]");
  EXPECT_TRUE(BinaryHeap<u64>().peek().is_none());
}

}  // namespace
