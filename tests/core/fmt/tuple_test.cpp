// Debug of the C++ tuple types: the one-element comma, the empty tuple,
// references, nesting and the pretty form.
#include "core/src/fmt/tuple.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "lang/prelude.h"
#include "support/string_writer.h"

using nolm::i32;
using nolm::Some;
using nolm::Str;

namespace {

TEST(TupleDebug, CompactForms) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::make_pair(1, Str("a"))), "(1, \"a\")");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::make_tuple(5)), "(5,)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::make_tuple(5, 6, true)), "(5, 6, true)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::tuple<>()), "()");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:4?}", std::tuple<>()), "()  ");  // padded like the unit value
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::make_tuple(std::make_tuple(1), Some(2))),
            "((1,), Some(2))");
  // Width reaches each element.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>2?}", std::make_pair(1, 2)), "( 1,  2)");
}

TEST(TupleDebug, PrettyFormsPutEachElementOnALine) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", std::make_tuple(5)), "(\n    5,\n)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", std::make_pair(1, std::make_pair(2, 3))),
            "(\n    1,\n    (\n        2,\n        3,\n    ),\n)");
}

TEST(TupleDebug, ReferenceElementsPrintTheirValues) {
  i32 a = 1;
  Str b = "b";
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::tie(a, b)), "(1, \"b\")");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", std::pair<const i32&, i32>(a, 2)), "(1, 2)");
  const i32& ref = a;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ref), "1");
}

}  // namespace
