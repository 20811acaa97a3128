// An out-of-range index panics at the line that indexed, not inside the
// library's headers: `Vec`, `Slice` and `Str`.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "lang/prelude.h"
#include "support/no_unwind.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::Vec;

// Each indexing call sits on the line recorded just before it.
// clang-format off
constexpr int kVecLine = __LINE__; void index_vec() { Vec<int> v = {1, 2}; (void)v[2]; }
constexpr int kSignedLine = __LINE__; void index_vec_signed() { const Vec<long> v = {1}; const int i = -1; (void)v[i]; }
constexpr int kSliceLine = __LINE__; void index_slice() { int a[] = {1, 2, 3}; Slice<int> s(a); s[3] = 0; }
constexpr int kStrLine = __LINE__; void slice_text() { const Str s = "héllo"; (void)s.slice(0, 2); }
// clang-format on

std::string at_line(int line) {
  return "panicked at [^\n]*index_location_test\\.cpp:" + std::to_string(line) + ":[0-9]+:\n";
}

TEST(IndexLocationDeathTest, EachIndexReportsTheCallersLine) {
  struct Case {
    void (*call)();
    int line;
    const char* message;
  };
  const Case cases[] = {
      {index_vec, kVecLine, "index out of bounds: the len is 2 but the index is 2"},
      {index_vec_signed, kSignedLine,
       "index out of bounds: the len is 1 but the index is 18446744073709551615"},
      {index_slice, kSliceLine, "index out of bounds: the len is 3 but the index is 3"},
      {slice_text, kStrLine, "byte index 2 is not a char boundary"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(nolm_test::without_unwinding(c.call), testing::KilledBySignal(SIGABRT),
                at_line(c.line) + c.message)
        << c.message;
  }
}

TEST(IndexLocation, InRangeIndexingReadsAndWrites) {
  Vec<int> v = {1, 2, 3};
  v[1u] = 20;
  v[static_cast<short>(2)] += 10;
  const Slice<int> s = v.as_mut_slice();
  EXPECT_EQ(s[0] + s[1] + s[2], 1 + 20 + 13);
}

}  // namespace
