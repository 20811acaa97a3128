// The growable array: element operations and their bounds failures, element
// lifetimes (every element dropped exactly once), copies and moves, and the
// Debug forms.
#include "alloc/src/vec/vec.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

using nolm::i32;
using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::usize;
using nolm::Vec;

std::vector<int> to_std(const Vec<int>& v) {
  return std::vector<int>(v.begin(), v.end());
}

// An element that counts its live instances, to show that every element is
// destroyed exactly once whatever path removes it.
struct Tracked {
  // One counter serves all instances, and it is a plain int, so elements must stay on one thread.
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value) { ++live; }
  // The source of a move still counts as live because its destructor will run later and subtract
  // one. Every constructor therefore adds one, which keeps the sum balanced through growth and
  // shifting.
  Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
  ~Tracked() { --live; }
  friend bool operator==(const Tracked& a, const Tracked& b) { return a.value == b.value; }
};

class VecTest : public ::testing::Test {
 protected:
  // The reset keeps a leak in one test from being reported again by the next.
  void SetUp() override { Tracked::live = 0; }
  // This runs after the test body has returned, so its local vectors are already destroyed and the
  // count must be back at zero.
  void TearDown() override {
    EXPECT_EQ(Tracked::live, 0) << "an element leaked or was dropped twice";
  }
};

TEST_F(VecTest, PushPopAndIndexing) {
  Vec<int> v;
  EXPECT_TRUE(v.is_empty());
  for (int i = 0; i < 100; ++i) v.push(i * 3);
  EXPECT_EQ(v.len(), 100u);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[99], 297);
  v[50] = -1;
  EXPECT_EQ(v.at(50), -1);
  nolm::Option<int> last = v.pop();
  // The assertion ends the test here if the option is empty, before the next line dereferences it.
  ASSERT_TRUE(last.is_some());
  EXPECT_EQ(*last, 297);
  EXPECT_EQ(v.len(), 99u);
  Vec<int> empty;
  EXPECT_TRUE(empty.pop().is_none());
}

TEST_F(VecTest, InsertRemoveSwapRemoveKeepTheOtherElements) {
  Vec<int> v = {0, 1, 2, 3, 4};
  v.insert(0, 10);
  // The first insertion has already shifted everything by one, so index 3 is the place before the
  // 2, not before the 3.
  v.insert(3, 11);
  v.insert(v.len(), 12);  // at the end is allowed
  EXPECT_EQ(to_std(v), (std::vector<int>{10, 0, 1, 11, 2, 3, 4, 12}));
  // Removing from the back first keeps the index of 10 valid; had 10 gone first, 11 would have
  // moved to index 2.
  EXPECT_EQ(v.remove(3), 11);
  EXPECT_EQ(v.remove(0), 10);
  EXPECT_EQ(to_std(v), (std::vector<int>{0, 1, 2, 3, 4, 12}));
  EXPECT_EQ(v.swap_remove(1), 1);  // the last element takes its place
  EXPECT_EQ(to_std(v), (std::vector<int>{0, 12, 2, 3, 4}));
  EXPECT_EQ(v.swap_remove(4), 4);  // removing the last moves nothing
  EXPECT_EQ(to_std(v), (std::vector<int>{0, 12, 2, 3}));
}

TEST_F(VecTest, InsertIntoAFullVectorGrowsFirst) {
  Vec<int> v = Vec<int>::with_capacity(2);
  v.push(1);
  v.push(3);
  // Both slots are taken, so the block must grow from 2 to 4 before the 3 can shift right to make
  // room.
  v.insert(1, 2);
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_EQ(to_std(v), (std::vector<int>{1, 2, 3}));
}

TEST_F(VecTest, SplitOffMovesTheTail) {
  Vec<int> v = {1, 2, 3, 4, 5};
  Vec<int> tail = v.split_off(2);
  EXPECT_EQ(to_std(v), (std::vector<int>{1, 2}));
  EXPECT_EQ(to_std(tail), (std::vector<int>{3, 4, 5}));
  // The tail's block is sized to the 5 - 2 = 3 elements it receives, not to the capacity of the
  // source.
  EXPECT_EQ(tail.capacity(), 3u);
  // An index equal to the length is valid and splits off nothing, while 0 hands over every
  // element.
  EXPECT_TRUE(v.split_off(2).is_empty());
  Vec<int> all = v.split_off(0);
  EXPECT_TRUE(v.is_empty());
  EXPECT_EQ(to_std(all), (std::vector<int>{1, 2}));
}

TEST_F(VecTest, EveryElementIsDestroyedExactlyOnce) {
  {
    Vec<Tracked> v;
    // The temporary is destroyed at the end of each statement, so only the elements inside the
    // vector remain in the count.
    for (int i = 0; i < 20; ++i) v.push(Tracked(i));  // grows through several blocks
    EXPECT_EQ(Tracked::live, 20);
    v.truncate(15);
    EXPECT_EQ(Tracked::live, 15);
    v.truncate(30);  // longer than the vector: no effect
    EXPECT_EQ(Tracked::live, 15);
    // The returned element lives until the end of the statement and then lowers the count, leaving
    // 14 elements with values 1 to 14.
    EXPECT_EQ(v.remove(0).value, 0);
    EXPECT_EQ(v.swap_remove(0).value, 1);  // 14 moves to the front
    EXPECT_EQ(v[0].value, 14);
    EXPECT_EQ(v.pop()->value, 13);
    v.insert(2, Tracked(100));
    // Three elements were taken out of 15 and one put in, which gives 13. Splitting at 10 only
    // moves elements, so 10 and 3 still add up to 13; copying the 10 then raises the count to 23.
    EXPECT_EQ(Tracked::live, 13);
    Vec<Tracked> tail = v.split_off(10);
    EXPECT_EQ(Tracked::live, 13);
    Vec<Tracked> copy = v;
    EXPECT_EQ(Tracked::live, 23);
    EXPECT_EQ(copy, v);
    copy.clear();
    EXPECT_EQ(Tracked::live, 13);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST_F(VecTest, CopiesAreDeepAndExactlySizedMovesLeaveTheSourceEmpty) {
  Vec<int> v = Vec<int>::with_capacity(64);
  v.push(1);
  v.push(2);
  Vec<int> copy = v;
  // The copy is sized by the source's length of 2, not by its capacity of 64.
  EXPECT_EQ(copy.capacity(), 2u);
  EXPECT_NE(copy.data(), v.data());
  copy[0] = 9;
  EXPECT_EQ(v[0], 1);

  // The address is saved before the move because v no longer holds the block afterwards. Finding
  // the same address in moved shows that the block changed hands and no element was copied.
  int* block = v.data();
  Vec<int> moved = std::move(v);
  EXPECT_EQ(moved.data(), block);
  EXPECT_EQ(moved.capacity(), 64u);
  EXPECT_TRUE(v.is_empty());
  EXPECT_EQ(v.capacity(), 0u);

  copy = moved;  // copy assignment replaces the old contents
  EXPECT_EQ(to_std(copy), (std::vector<int>{1, 2}));
  moved = std::move(copy);
  EXPECT_EQ(to_std(moved), (std::vector<int>{1, 2}));
}

TEST_F(VecTest, ExtendFromSliceCopiesEvenFromItself) {
  Vec<Tracked> v;
  v.push(Tracked(1));
  v.push(Tracked(2));
  v.extend_from_slice(v.as_slice());  // the source moves when the block grows
  v.extend_from_slice(v.as_slice());
  ASSERT_EQ(v.len(), 8u);
  // The length doubles from 2 to 4 to 8, repeating the pair 1, 2; index 5, for example, gives 5 %
  // 2 + 1 = 2. A source read after its block was released would break this pattern.
  for (usize i = 0; i < 8; ++i) EXPECT_EQ(v[i].value, static_cast<int>(i % 2 + 1));

  Vec<u8> bytes;
  const u8 more[] = {1, 2, 3};
  bytes.extend_from_slice(Slice<const u8>(more));
  bytes.extend_from_slice(Slice<const u8>(more, 0));
  EXPECT_EQ(bytes, (Vec<u8>{1, 2, 3}));
  EXPECT_EQ(bytes.capacity(), 8u);  // amortised growth from empty
}

TEST_F(VecTest, ByteVectorFromTextHasExactCapacity) {
  Vec<u8> v = Vec<u8>::from(Str("hello"));
  EXPECT_EQ(v.len(), 5u);
  // Building from text allocates exactly what is needed, unlike the extension in the test above,
  // which reaches capacity 8 for three bytes.
  EXPECT_EQ(v.capacity(), 5u);
  EXPECT_EQ(v, (Vec<u8>{'h', 'e', 'l', 'l', 'o'}));
  Vec<u8> empty = Vec<u8>::from(Str(""));
  EXPECT_EQ(empty.capacity(), 0u);
}

TEST_F(VecTest, DebugIsAListCompactOrOneElementPerLine) {
  Vec<int> v = {1, 2, 3};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", v), "[1, 2, 3]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", v), "[\n    1,\n    2,\n    3,\n]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Vec<int>()), "[]");
  // An empty list stays on one line even in the alternate form, where other lists put each element
  // on its own line with a trailing comma.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", Vec<int>()), "[]");
  // Element options carry through: hexadecimal debug, nested lists.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x?}", (Vec<int>{255, 16})), "[ff, 10]");
  Vec<Vec<int>> nested = {Vec<int>{1, 2}, Vec<int>{}};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", nested), "[[1, 2], []]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", nested),
            "[\n    [\n        1,\n        2,\n    ],\n    [],\n]");
  // Elements are printed in their own debug form, so the text is quoted and its inner quote
  // escaped.
  Vec<Str> words = {Str("a\"b"), Str("c")};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", words), "[\"a\\\"b\", \"c\"]");
}

// The messages of the bounds failures, and the caller's location in the
// report.
TEST(VecDeathTest, BoundsFailuresReportIndexAndLength) {
  // The message is a piece of a regular expression, so literal parentheses in it must be escaped.
  // The call is a plain function pointer, so the lambdas cannot capture anything and each builds
  // its own vector.
  struct Case {
    void (*call)();
    const char* message;
  };
  // Each case uses the smallest index that is refused. Insertion and splitting accept an index
  // equal to the length, so with length 3 insertion first fails at 4, while removal already fails
  // at 3.
  static const Case cases[] = {
      {[] {
         Vec<int> v = {1, 2, 3};
         v.insert(4, 0);
       },
       "insertion index \\(is 4\\) should be <= len \\(is 3\\)"},
      {[] {
         Vec<int> v = {1, 2, 3};
         (void)v.remove(3);
       },
       "removal index \\(is 3\\) should be < len \\(is 3\\)"},
      {[] {
         Vec<int> v;
         (void)v.swap_remove(0);
       },
       "swap_remove index \\(is 0\\) should be < len \\(is 0\\)"},
      {[] {
         Vec<int> v = {1};
         (void)v.split_off(2);
       },
       "`at` split index \\(is 2\\) should be <= len \\(is 1\\)"},
      {[] {
         Vec<int> v = {1};
         (void)v[1];
       },
       "index out of bounds: the len is 1 but the index is 1"},
  };
  for (const Case& c : cases) {
    // Each call runs in a child process, which lets the loop go on after an abort. The pattern
    // leaves the location open and requires the message to fill the whole next line.
    EXPECT_EXIT(nolm_test::without_unwinding(c.call), testing::KilledBySignal(SIGABRT),
                std::string("panicked at [^\n]*:\n") + c.message + "\n")
        << c.message;
  }
}

TEST(VecDeathTest, BoundsFailureNamesTheCallersLocation) {
  // The failing call is written in this file, so a report that named a place inside the vector's
  // own header would not match. Line and column are left open because edits to this file shift
  // them.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                Vec<int> v;
                v.insert(1, 0);
              }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*vec_test\\.cpp:[0-9]+:[0-9]+:\n");
}

}  // namespace
