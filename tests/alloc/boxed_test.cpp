// The single-owner box: one allocation per value, no allocation for empty
// classes, the value destroyed exactly once, ownership through raw
// pointers, and formatting forwarded to the content.
#include "alloc/src/boxed.h"

#include <gtest/gtest.h>

#include <utility>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::Box;
using nolm::make_box;

// Both constructors add one and the destructor subtracts one, so a moved-from object still counts
// until it is destroyed.
struct Counted {
  static inline int live = 0;
  int value;
  explicit Counted(int v) : value(v) { ++live; }
  Counted(Counted&& o) noexcept : value(o.value) { ++live; }
  ~Counted() { --live; }
};

struct Empty {};

struct alignas(64) Wide {
  char bytes[64];
};

TEST(Box, OwnsOneValueAndDestroysItOnce) {
  Counted::live = 0;
  {
    Box<Counted> a = Box<Counted>::make(5);
    EXPECT_EQ(a->value, 5);
    EXPECT_EQ(Counted::live, 1);
    Counted* where = a.get();
    Box<Counted> b = std::move(a);
    EXPECT_EQ(b.get(), where);
    EXPECT_EQ(a.get(), nullptr);
    // The temporary raises the count only until the statement ends; by then it and the old 5 are
    // gone, leaving one.
    b = Box<Counted>::new_(Counted(6));  // the old value goes
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ((*b).value, 6);
    // Only `out` may be counted afterwards, although `b` is still in scope.
    Counted out = std::move(b).into_inner();
    EXPECT_EQ(out.value, 6);
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Box, RawPointerRoundTripAndAlignment) {
  Box<Wide> w = Box<Wide>::new_(Wide{});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w.get()) % 64, 0u);
  Box<int> b = make_box(41);
  // Ownership leaves with the pointer and returns through `from_raw` below.
  int* raw = std::move(b).into_raw();
  *raw += 1;
  Box<int> back = Box<int>::from_raw(raw);
  EXPECT_EQ(*back, 42);
}

TEST(Box, EmptyClassesGetTheDanglingPointer) {
  Box<Empty> e = Box<Empty>::new_(Empty{});
  // The pointer is not null: its address equals the alignment, which is 1 for this class.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(e.get()), alignof(Empty));
}

TEST(Box, FormattingForwardsToTheContent) {
  Box<int> b = make_box(255);
  // Of the three spaces before the third 255, one is the separator and two pad it to width 5.
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {:?} {:>5} {:x?}", b, b, b, b), "255 255   255 ff");
  Box<nolm::Str> s = make_box(nolm::Str("q\""));
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {:?}", s, s), "q\" \"q\\\"\"");
}

}  // namespace
