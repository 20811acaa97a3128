// Debug of the generic vocabulary types: Option, Result, slices, and the
// heap types built on them (Vec, Box), nested in each other.
#include "core/src/fmt/vocabulary.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "support/string_writer.h"

using nolm::Err;
using nolm::i32;
using nolm::None;
using nolm::Ok;
using nolm::Option;
using nolm::Result;
using nolm::Slice;
using nolm::Some;
using nolm::Str;
using nolm::Unit;
using nolm::Vec;

namespace {

TEST(OptionDebug, SomeIsATupleAndNoneItsName) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Some(5)), "Some(5)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Option<i32>()), "None");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", Some(5)), "Some(\n    5,\n)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", Option<i32>()), "None");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Some(Some(Str("a")))), "Some(Some(\"a\"))");
  // Each level adds four spaces, and each payload is followed by a comma. The inner Some therefore
  // closes with a comma at one indent, while the outer one ends bare.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", Some(Some(1))), "Some(\n    Some(\n        1,\n    ),\n)");
  // Options reach the payload; the name is never padded.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>3?}", Some(5)), "Some(  5)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>6?}", Option<i32>()), "None");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x?}", Some(255)), "Some(ff)");
  // A borrowed value prints the value.
  i32 v = 7;
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Option<i32&>(v)), "Some(7)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Option<const i32&>()), "None");
}

TEST(ResultDebug, OkAndErrAreTuples) {
  Result<i32, Str> ok = Ok(3);
  Result<i32, Str> err = Err(Str("bad \"x\""));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ok), "Ok(3)");
  // Debug escapes the quotes inside the text, so the output itself reads Err("bad \"x\""). The
  // literal here escapes that a second time for C++.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", err), "Err(\"bad \\\"x\\\"\")");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", err), "Err(\n    \"bad \\\"x\\\"\",\n)");
  // A bare Ok() makes the Unit success. Unit prints as (), which leaves two pairs of parentheses
  // in the result.
  Result<Unit, Option<i32>> unit = Ok();
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", unit), "Ok(())");
  Result<Unit, Option<i32>> nested = Err(Some(2));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", nested), "Err(Some(2))");
}

TEST(SliceDebug, IsAListLikeVec) {
  const i32 items[] = {1, -2, 3};
  Slice<const i32> shared(items);
  i32 mutable_items[] = {4};
  Slice<i32> mut(mutable_items);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", shared), "[1, -2, 3]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", mut), "[4]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Slice<const i32>()), "[]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", shared), "[\n    1,\n    -2,\n    3,\n]");
  // The width applies to each element and not to the brackets. The sign counts towards it and
  // stays ahead of the zeros, so -2 in three places is -02.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:03?}", shared), "[001, -02, 003]");
}

TEST(VocabularyDebug, NestsThroughVecAndBox) {
  Vec<Option<i32>> v;
  v.push(Some(1));
  v.push(None);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", v), "[Some(1), None]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", v), "[\n    Some(\n        1,\n    ),\n    None,\n]");
  // A box adds no name of its own: the output is exactly that of the Option it holds.
  auto boxed = nolm::make_box(Option<Vec<i32>>(Vec<i32>{1, 2}));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", boxed), "Some([1, 2])");
  Result<Vec<i32>, Str> r = Ok(Vec<i32>{});
  // An empty list stays [] in the pretty form, with no line break between the brackets, even
  // though the Ok around it still opens over several lines.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", r), "Ok(\n    [],\n)");
}

}  // namespace
