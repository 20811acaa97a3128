// The ring buffer against std::deque over random pushes and pops at both
// ends (through growth while the elements wrap), with element types that
// must not be moved as bytes, and through its interface.
#include "alloc/src/collections/vec_deque.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "support/panic_message.h"
#include "support/self_checking.h"
#include "support/string_writer.h"

namespace {

using nolm::u64;
using nolm::usize;
using nolm::alloc::collections::VecDeque;
using nolm_test::SelfChecking;

template <class T, class Make>
void run_sequence(u64 seed, Make make) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  VecDeque<T> d;
  std::deque<T> ref;
  for (int step = 0; step < 20000; ++step) {
    // Phases that favour growth, then draining, so the elements wrap at
    // every capacity and the ring grows while wrapped.
    const bool growing = (step / 1000) % 3 != 2;
    const u64 op = rng() % 10;
    const int v = int(rng() % 100000);
    if (op < (growing ? 3u : 1u)) {
      d.push_back(make(v));
      ref.push_back(make(v));
    } else if (op < (growing ? 6u : 2u)) {
      d.push_front(make(v));
      ref.push_front(make(v));
    } else if (op < 8) {
      auto got = d.pop_front();
      ASSERT_EQ(got.is_some(), !ref.empty());
      if (got.is_some()) {
        ASSERT_TRUE(*got == ref.front());
        ref.pop_front();
      }
    } else if (op == 8) {
      auto got = d.pop_back();
      ASSERT_EQ(got.is_some(), !ref.empty());
      if (got.is_some()) {
        ASSERT_TRUE(*got == ref.back());
        ref.pop_back();
      }
    } else if (!ref.empty()) {
      const usize i = usize(rng() % ref.size());
      ASSERT_TRUE(d[i] == ref[i]);
      d[i] = make(v);
      ref[i] = make(v);
    }
    ASSERT_EQ(d.len(), ref.size());
    if (step % 500 == 0) {
      usize i = 0;
      for (const T& x : d) ASSERT_TRUE(x == ref[i++]);
      i = ref.size();
      for (const T& x : d.iter().rev()) ASSERT_TRUE(x == ref[--i]);
    }
    if (step % 3001 == 0) {
      // Rearranging keeps the order; so do reserving and shrinking.
      if (rng() % 2) {
        auto s = d.make_contiguous();
        ASSERT_EQ(s.len, ref.size());
        for (usize k = 0; k < s.len; ++k) ASSERT_TRUE(s.ptr[k] == ref[k]);
      } else {
        d.reserve(usize(rng() % 2000));
        d.shrink_to_fit();
        ASSERT_EQ(d.capacity(), d.len());
      }
    }
  }
  ASSERT_EQ(d.len(), ref.size());
  for (usize i = 0; i < ref.size(); ++i) ASSERT_TRUE(d[i] == ref[i]);
}

TEST(VecDeque, RandomSequencesMatchStdDeque) {
  for (u64 seed : {1, 2, 3}) run_sequence<u64>(seed, [](int v) { return u64(v); });
}

// Where the front sits in the block: the first run starts there and the
// second run at the block's start.
template <class T>
usize head_of(const VecDeque<T>& d) {
  auto [a, b] = d.as_slices();
  return usize(a.ptr - b.ptr);
}

// The ring steps its front by exactly one slot modulo the capacity (and the
// back end leaves it alone), and it grows only when full, by the vector's
// rule: twice the capacity, at least 4 slots of u64.
TEST(VecDeque, FrontMovesOneSlotModuloTheCapacityAndGrowthFollowsTheVectorRule) {
  std::mt19937_64 rng(5);
  for (usize start : {usize(0), usize(1), usize(5), usize(12)}) {
    VecDeque<u64> d = VecDeque<u64>::with_capacity(start);
    for (int step = 0; step < 20000; ++step) {
      const usize cap = d.capacity(), len = d.len();
      const usize head = len == 0 && cap == 0 ? 0 : head_of(d);
      const u64 op = rng() % (step % 4000 < 2500 ? 4 : 6);
      usize want_head = head;
      if (op == 0) {
        d.push_front(rng());
        want_head = (head + cap - 1) % (cap == 0 ? 1 : cap);
      } else if (op == 1) {
        d.push_back(rng());
      } else if (op == 2 || op == 4) {
        ASSERT_EQ(d.pop_front().is_some(), len != 0);
        if (len != 0) want_head = (head + 1) % cap;
      } else {
        ASSERT_EQ(d.pop_back().is_some(), len != 0);
      }
      if (len == cap && op < 2) {
        const usize doubled = std::max(cap * 2, cap + 1);
        ASSERT_EQ(d.capacity(), std::max<usize>(doubled, 4)) << "step " << step;
        continue;  // where the runs go in a larger block is the grow step's choice
      }
      ASSERT_EQ(d.capacity(), cap) << "step " << step;
      if (d.len() != 0) {
        ASSERT_EQ(head_of(d), want_head) << "step " << step << " op " << op;
      }
    }
  }
}

TEST(VecDequeOfStdTypes, RandomSequencesMatchStdDeque) {
  run_sequence<std::string>(4, [](int v) {
    return v % 2 ? std::to_string(v) : "a string long enough for the heap " + std::to_string(v);
  });
}

TEST(VecDequeOfSelfChecking, NoElementIsMovedAsBytesLostOrDestroyedTwice) {
  SelfChecking::reset();
  run_sequence<SelfChecking>(5, [](int v) { return SelfChecking(v); });
  {
    // Growth while wrapped, both ways of rejoining the runs, and the three
    // cases of rotating to the start.
    for (int front = 0; front < 12; ++front) {
      VecDeque<SelfChecking> d = VecDeque<SelfChecking>::with_capacity(8);
      for (int i = 0; i < 8 - front; ++i) d.push_back(SelfChecking(i));
      for (int i = 0; i < front; ++i) d.push_front(SelfChecking(-1 - i));
      for (int i = 0; i < 9; ++i) d.push_back(SelfChecking(100 + i));
      ASSERT_EQ(d[0].value(), front == 0 ? 0 : -front);
      for (int k = 0; k < 3; ++k) d.pop_front();
      d.push_back(SelfChecking(7));
      d.make_contiguous();
      auto v = std::move(d).into_vec();
      ASSERT_EQ(v[v.len() - 1].value(), 7);
    }
  }
  EXPECT_EQ(SelfChecking::faults(), 0);
  EXPECT_EQ(SelfChecking::live(), 0);
}

TEST(VecDeque, SlicesVectorsDebugAndBounds) {
  VecDeque<u64> d = VecDeque<u64>::with_capacity(4);
  d.push_back(2);
  d.push_back(3);
  d.push_front(1);
  d.push_front(0);  // wraps: [2 3 | 0 1]
  auto [a, b] = d.as_slices();
  EXPECT_EQ(a.len + b.len, 4u);
  EXPECT_EQ(a.ptr[0], 0u);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", d), "[0, 1, 2, 3]");
  EXPECT_EQ(*d.front(), 0u);
  EXPECT_EQ(*d.back(), 3u);
  EXPECT_TRUE(d.get(4).is_none());
  d.swap(0, 3);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", d), "[3, 1, 2, 0]");
  VecDeque<u64> copy = d;
  EXPECT_TRUE(copy == d);
  copy.truncate(2);
  EXPECT_FALSE(copy == d);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", copy), "[3, 1]");
  auto from = VecDeque<u64>::from(nolm::Vec<u64>{7, 8, 9});
  from.push_front(6);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", from), "[6, 7, 8, 9]");
  EXPECT_EQ(nolm_test::panic_message([&] { (void)d[4]; }),
            "index out of bounds: the len is 4 but the index is 4");
}

}  // namespace
