// Equality and ordering of the vocabulary types: they sort, and they serve
// as keys of ordered standard containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <map>
#include <vector>

#include "alloc/src/ffi/c_str.h"
#include "lang/prelude.h"

namespace {

using nolm::None;
using nolm::Option;
using nolm::Slice;
using nolm::Str;
using nolm::String;
using nolm::Vec;

int sign(std::strong_ordering o) {
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}
// An unordered result is neither less nor greater and so comes out as 0, like equality. Checks
// that involve NaN must compare the ordering directly instead.
int sign(std::partial_ordering o) {
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(Ordering, TextsCompareBytewiseWithAPrefixFirst) {
  struct Row {
    Str a, b;
    int want;
  };
  const Row rows[] = {
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"b", "abc", 1},
      {"é", "z", 1},             // U+00E9 after U+007A
      {"\x7f", "\xc2\x80", -1},  // unsigned bytes
      {"same", "same", 0},
  };
  // Each row runs through borrowed, owned and C string types, and through owned against borrowed,
  // so they must agree on one order. Equality is tied to `want` being 0, which keeps == consistent
  // with <=>.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + std::string(r.b));
    EXPECT_EQ(sign(r.a <=> r.b), r.want);
    EXPECT_EQ(r.a == r.b, r.want == 0);
    const String sa = String::from(r.a), sb = String::from(r.b);
    EXPECT_EQ(sign(sa <=> sb), r.want);
    EXPECT_EQ(sign(sa <=> r.b), r.want);
    EXPECT_EQ(sa == sb, r.want == 0);
    // A C string cannot contain a zero byte before its end, so the rows must not contain one, or
    // this unwrap would panic.
    const auto ca = nolm::alloc::ffi::CString::new_(r.a).unwrap();
    const auto cb = nolm::alloc::ffi::CString::new_(r.b).unwrap();
    EXPECT_EQ(sign(ca <=> cb), r.want);
    EXPECT_EQ(sign(ca.as_c_str() <=> cb.as_c_str()), r.want);
    EXPECT_EQ(ca == cb, r.want == 0);
  }
  static_assert((Str("a") <=> Str("b")) < 0);  // usable in constant evaluation
}

TEST(Ordering, SequencesCompareLexicographically) {
  struct Row {
    std::vector<int> a, b;
    int want;
  };
  const Row rows[] = {
      {{}, {}, 0},          {{}, {1}, -1},       {{1, 2}, {1, 2}, 0},
      {{1, 2}, {1, 3}, -1}, {{2}, {1, 9, 9}, 1}, {{1, 2, 3}, {1, 2}, 1},
  };
  for (const Row& r : rows) {
    // The slices view the vectors stored in `rows`, which outlive the loop body.
    const Slice<const int> sa = r.a, sb = r.b;
    // The first differing element decides before length does: {2} is greater than {1, 9, 9},
    // though shorter.
    EXPECT_EQ(sign(sa <=> sb), r.want);
    EXPECT_EQ(sa == sb, r.want == 0);
    Vec<int> va = Vec<int>::from(sa), vb = Vec<int>::from(sb);
    EXPECT_EQ(sign(va <=> vb), r.want);
    EXPECT_EQ(va == vb, r.want == 0);
    // A mutable view compares with a shared one.
    EXPECT_EQ(va.as_mut_slice() == sb, r.want == 0);
  }
  // Elements with a partial order keep it: NaN is unordered.
  const double nan = __builtin_nan("");
  const double x[] = {1.0, nan}, y[] = {1.0, 2.0};
  // The equal first elements pass the decision on to NaN against 2.0, which has no order, and that
  // becomes the result of the whole comparison.
  EXPECT_EQ(Slice<const double>(x) <=> Slice<const double>(y), std::partial_ordering::unordered);
}

TEST(Ordering, NothingComesBeforeEveryValue) {
  const Option<int> none, one = 1, two = 2;
  // None ranks below a held value, and two held values compare by their contents.
  EXPECT_EQ(sign(none <=> one), -1);
  EXPECT_EQ(sign(two <=> one), 1);
  EXPECT_EQ(sign(one <=> Option<int>(1)), 0);
  EXPECT_EQ(sign(none <=> Option<int>()), 0);
  EXPECT_TRUE(one > None);
  EXPECT_FALSE(none > None);
  EXPECT_TRUE(none == None);
}

TEST(Ordering, VocabularyTypesSortAndKeyOrderedMaps) {
  std::vector<String> names;
  for (Str s : {Str("pear"), Str("apple"), Str("fig")}) names.push_back(String::from(s));
  std::sort(names.begin(), names.end());
  EXPECT_TRUE(names[0] == Str("apple") && names[1] == Str("fig") && names[2] == Str("pear"));

  // The keys go in as {2}, {1, 5}, {1} but iterate as {1}, {1, 5}, {2}, because a prefix comes
  // first and the first element decides otherwise.
  std::map<Vec<int>, Str> by_vec;
  by_vec[Vec<int>{2}] = "two";
  by_vec[Vec<int>{1, 5}] = "one-five";
  by_vec[Vec<int>{1}] = "one";
  std::string order;
  for (const auto& [k, v] : by_vec) order += std::string(v) + " ";
  EXPECT_EQ(order, "one one-five two ");

  std::map<Option<Str>, int> by_option{
      {Option<Str>(Str("b")), 1}, {None, 2}, {Option<Str>(Str("a")), 3}};
  // The key None is inserted second but comes first in the map, ahead of "a" and "b".
  EXPECT_EQ(by_option.begin()->second, 2);
  EXPECT_EQ(std::next(by_option.begin())->second, 3);
}

}  // namespace
