// The growable array with C++ element types that must not be moved as bytes:
// `std::string` (its short form points into itself) and a type that checks
// its own address, through growth, shifting, splitting, shrinking and
// sorting; every instance is destroyed exactly once.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/vec/vec.h"
#include "alloc/src/slice/sort.h"
#include "support/self_checking.h"

namespace {

using nolm::usize;
using nolm::Vec;
using nolm_test::SelfChecking;
namespace sort = nolm::alloc::slice;

// Short strings live inside the string object, long ones on the heap; both
// kinds go through every operation.
std::string word(usize i) {
  // Multiples of three give the long form, so word(3) ends in "#3" while word(4) is just "s4", and
  // neighbouring elements differ in how they store their text.
  return i % 3 == 0 ? "a string long enough to leave the short buffer #" + std::to_string(i)
                    : "s" + std::to_string(i);
}

std::vector<std::string> to_std(const Vec<std::string>& v) {
  return std::vector<std::string>(v.begin(), v.end());
}

TEST(VecOfStdString, GrowsInsertsRemovesAndSortsLikeStdVector) {
  Vec<std::string> v;
  std::vector<std::string> model;
  for (usize i = 0; i < 1000; ++i) {
    v.push(word(i));
    model.push_back(word(i));
  }
  ASSERT_EQ(to_std(v), model);

  // The fixed seed makes the sequence of positions the same on every run, so a failure can be
  // repeated.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 300; ++round) {
    // The extra one lets the position equal the length, which is an insertion at the end.
    usize at = rng() % (model.size() + 1);
    v.insert(at, word(5000 + round));
    model.insert(model.begin() + static_cast<long>(at), word(5000 + round));
    // The insertion above guarantees at least one element here, so the modulus is not zero.
    usize gone = rng() % model.size();
    EXPECT_EQ(v.remove(gone), model[gone]);
    model.erase(model.begin() + static_cast<long>(gone));
    usize swapped = rng() % model.size();
    EXPECT_EQ(v.swap_remove(swapped), model[swapped]);
    // The model imitates swap_remove by copying its last element over the gap and dropping the
    // last slot. Each round adds one element and removes two, so 300 rounds take the length from
    // 1000 to 700.
    model[swapped] = model.back();
    model.pop_back();
  }
  ASSERT_EQ(to_std(v), model);

  Vec<std::string> tail = v.split_off(v.len() / 2);
  // The model's tail has to be copied out before the resize below discards it. With 700 elements
  // both halves hold 350.
  std::vector<std::string> model_tail(model.begin() + static_cast<long>(model.size() / 2),
                                      model.end());
  model.resize(model.size() / 2);
  EXPECT_EQ(to_std(v), model);
  EXPECT_EQ(to_std(tail), model_tail);

  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), v.len());
  EXPECT_EQ(to_std(v), model);

  // Indices 0 to 999 and 5000 to 5299 do not overlap, so no word occurs twice and the sorted order
  // is unique. That is why stable and unstable sorts can be compared with the standard ones
  // element by element.
  sort::sort(tail);
  std::stable_sort(model_tail.begin(), model_tail.end());
  EXPECT_EQ(to_std(tail), model_tail);
  sort::sort_unstable_by(v, [](const std::string& a, const std::string& b) { return b < a; });
  std::sort(model.begin(), model.end(), [](auto& a, auto& b) { return b < a; });
  EXPECT_EQ(to_std(v), model);
}

TEST(VecOfStdString, GrowsToTheSameCapacitiesAsABytewiseElementOfItsSize) {
  // Growth depends on the element size only, whichever way elements move.
  using Bytes = std::array<char, sizeof(std::string)>;
  Vec<std::string> strings;
  Vec<Bytes> bytes;
  for (usize i = 0; i < 300; ++i) {
    strings.push(word(i));
    bytes.push(Bytes{});
    // Comparing after every push pins down the exact push at which the two growth sequences part.
    ASSERT_EQ(strings.capacity(), bytes.capacity()) << "after " << i + 1 << " pushes";
  }
  strings.reserve(1000);
  bytes.reserve(1000);
  EXPECT_EQ(strings.capacity(), bytes.capacity());
  strings.reserve_exact(5000);
  bytes.reserve_exact(5000);
  EXPECT_EQ(strings.capacity(), bytes.capacity());
  // The reserves above left room for thousands of elements, so the shrink has to move the seven
  // survivors to a smaller block. Words 0, 3 and 6 are long and the other four short, so both
  // forms make that move.
  strings.truncate(7);
  bytes.truncate(7);
  strings.shrink_to_fit();
  bytes.shrink_to_fit();
  EXPECT_EQ(strings.capacity(), 7u);
  EXPECT_EQ(bytes.capacity(), 7u);
  for (usize i = 0; i < 7; ++i) EXPECT_EQ(strings[i], word(i));
}

TEST(VecOfSelfChecking, EveryOperationKeepsEachElementAtItsOwnAddressAndCountsBalance) {
  // The counters belong to the type and not to this vector, so they are cleared before the first
  // element exists.
  SelfChecking::reset();
  {
    Vec<SelfChecking> v;
    for (int i = 0; i < 500; ++i) v.push(SelfChecking(i));
    for (int i = 0; i < 50; ++i) v.insert(static_cast<usize>(i) * 7, SelfChecking(1000 + i));
    for (int i = 0; i < 50; ++i) (void)v.remove(static_cast<usize>(i) * 3);
    // 500 pushes and 50 insertions, less 50 removals, these 20 and the pop below, leave 479
    // elements, so the split at 100 gives a tail of 379.
    for (int i = 0; i < 20; ++i) (void)v.swap_remove(static_cast<usize>(i));
    (void)v.pop();
    Vec<SelfChecking> tail = v.split_off(100);
    v.reserve(10000);
    v.shrink_to_fit();
    Vec<SelfChecking> copy = tail;  // copies element by element
    sort::sort(tail);
    sort::sort_unstable(copy);
    for (usize i = 1; i < tail.len(); ++i) ASSERT_LE(tail[i - 1].value(), tail[i].value());
    for (usize i = 0; i < tail.len(); ++i) ASSERT_EQ(tail[i].value(), copy[i].value());
    v.truncate(10);
    // At this point v holds 10 elements and tail and copy 379 each, so 768 instances should be
    // live. Temporaries from the calls above are already gone and do not count.
    EXPECT_EQ(SelfChecking::live(), static_cast<long>(v.len() + tail.len() + copy.len()));
    Vec<SelfChecking> moved = std::move(v);
    EXPECT_EQ(moved.len(), 10u);
  }
  EXPECT_EQ(SelfChecking::live(), 0) << "an element leaked or was destroyed twice";
  EXPECT_EQ(SelfChecking::faults(), 0) << "an element was moved as bytes or used after its end";
}

}  // namespace
