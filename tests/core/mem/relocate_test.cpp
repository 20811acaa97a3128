// Relocation per type: which types move as bytes, and that the element-wise
// forms keep every value intact and counted, in both shift directions.
#include "core/src/mem/relocate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc/src/collections/btree/map.h"
#include "alloc/src/string.h"
#include "alloc/src/sync.h"
#include "alloc/src/vec/vec.h"
#include "std/src/io/error.h"
#include "support/self_checking.h"

namespace {

using nolm::usize;
using nolm::core::mem::is_trivially_relocatable_v;
using nolm_test::SelfChecking;

struct Plain {
  int a;
  double b;
};

TEST(Relocate, TheTraitSeparatesByteMovableTypesFromTheRest) {
  static_assert(is_trivially_relocatable_v<int>);
  static_assert(is_trivially_relocatable_v<Plain>);
  static_assert(is_trivially_relocatable_v<const Plain>);
  static_assert(is_trivially_relocatable_v<nolm::String>);
  static_assert(is_trivially_relocatable_v<nolm::Vec<std::string>>);
  static_assert(is_trivially_relocatable_v<nolm::Arc<std::string>>);
  static_assert(is_trivially_relocatable_v<nolm::std::io::Error>);
  static_assert(is_trivially_relocatable_v<nolm::Option<nolm::String>>);
  static_assert(
      is_trivially_relocatable_v<nolm::alloc::collections::btree::map::BTreeMap<int, int>>);
  // Types that may point into themselves, and holders of them.
  static_assert(!is_trivially_relocatable_v<std::string>);
  static_assert(!is_trivially_relocatable_v<SelfChecking>);
  static_assert(!is_trivially_relocatable_v<nolm::Option<std::string>>);
  static_assert(!is_trivially_relocatable_v<nolm::Result<int, std::string>>);
}

// Shifts a window of `n` live elements by `by` within one array of
// `n + |by|` places, element-wise, and checks values and counts.
void shift_and_check(usize n, long by) {
  SelfChecking::reset();
  {
    const usize places = n + static_cast<usize>(by < 0 ? -by : by);
    alignas(SelfChecking) unsigned char raw[sizeof(SelfChecking) * 16];
    ASSERT_LE(places, 16u);
    auto* base = reinterpret_cast<SelfChecking*>(raw);
    SelfChecking* src = by < 0 ? base - by : base;
    for (usize i = 0; i < n; ++i) new (src + i) SelfChecking(static_cast<int>(i) + 1);
    SelfChecking* dst = src + by;
    nolm::core::mem::relocate_overlapping(src, dst, n);
    for (usize i = 0; i < n; ++i) EXPECT_EQ(dst[i].value(), static_cast<int>(i) + 1);
    EXPECT_EQ(SelfChecking::live(), static_cast<long>(n));
    for (usize i = 0; i < n; ++i) dst[i].~SelfChecking();
  }
  EXPECT_EQ(SelfChecking::live(), 0);
  EXPECT_EQ(SelfChecking::faults(), 0);
}

TEST(Relocate, OverlappingShiftsMoveEveryElementOnceInBothDirections) {
  for (usize n : {0u, 1u, 5u, 12u})
    for (long by : {-3L, -1L, 1L, 4L}) shift_and_check(n, by);
}

TEST(Relocate, ByteMovedStringsAreStillTheSameStrings) {
  // A `String` owns a heap block through a pointer: moving its bytes moves it.
  alignas(nolm::String) unsigned char a[sizeof(nolm::String)];
  alignas(nolm::String) unsigned char b[sizeof(nolm::String)];
  auto* s = new (a) nolm::String(nolm::String::from("a text long enough for the heap"));
  nolm::core::mem::relocate_at(s, reinterpret_cast<nolm::String*>(b));
  auto* moved = reinterpret_cast<nolm::String*>(b);
  EXPECT_EQ(moved->as_str(), nolm::Str("a text long enough for the heap"));
  moved->~String();
}

}  // namespace
