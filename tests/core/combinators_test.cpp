// The combinators of Option and Result, and unwrap/expect on lvalues.
#include <gtest/gtest.h>

#include <string>

#include "lang/prelude.h"
#include "support/panic_message.h"

namespace {

using nolm::Err;
using nolm::None;
using nolm::Ok;
using nolm::Option;
using nolm::Result;
using nolm::Str;
using nolm::String;

Option<int> half(int x) {
  if (x % 2 != 0) return None;
  return x / 2;
}
// The error text "odd" differs from the "bad" that the table below starts with, so a result shows
// whether the chained step failed or an earlier error was passed through.
Result<int, Str> checked_half(int x) {
  if (x % 2 != 0) return Err(Str("odd"));
  return Ok(x / 2);
}

TEST(OptionCombinators, EachCombinatorOnAValueAndOnNothing) {
  const auto twice = [](int v) { return v * 2; };
  struct Row {
    Option<int> in;
    Option<int> map, and_then, or_else, filter;
    int unwrap_or, unwrap_or_else, map_or;
    bool is_some_and, is_none_or;
  };
  // The value 4 meets both predicates used below. The value 3 is odd and not above 3, so half, the
  // filter and both predicates turn it down. is_none_or tells a rejected value from an absent one:
  // false for 3, true for None.
  const Row rows[] = {
      //  in     map  and_then  or_else filter  or  or_else map_or some_and none_or
      {Option<int>(4), 8, 2, 4, 4, 4, 4, 8, true, true},
      {Option<int>(3), 6, None, 3, None, 3, 3, 6, false, false},
      {None, None, None, 99, None, -1, -2, -3, false, true},
  };
  for (const Row& r : rows) {
    const Option<int>& in = r.in;
    EXPECT_EQ(in.map(twice), r.map);
    // The copy is a temporary, so the combinator runs on an rvalue as well, while r.in stays
    // intact for the checks that follow.
    EXPECT_EQ(Option<int>(in).map(twice), r.map);
    EXPECT_EQ(in.and_then(half), r.and_then);
    EXPECT_EQ(Option<int>(in).and_then(half), r.and_then);
    EXPECT_EQ(in.or_else([] { return Option<int>(99); }), r.or_else);
    EXPECT_EQ(Option<int>(in).filter([](int v) { return v % 2 == 0; }), r.filter);
    // The fallbacks -1, -2 and -3 differ from each other and from the held values, so the None row
    // shows which call supplied which.
    EXPECT_EQ(in.unwrap_or(-1), r.unwrap_or);
    EXPECT_EQ(in.value_or(-1), r.unwrap_or);
    EXPECT_EQ(in.unwrap_or_else([] { return -2; }), r.unwrap_or_else);
    EXPECT_EQ(in.map_or(-3, twice), r.map_or);
    EXPECT_EQ(in.is_some_and([](int v) { return v > 3; }), r.is_some_and);
    EXPECT_EQ(in.is_none_or([](int v) { return v > 3; }), r.is_none_or);
    Result<int, Str> res = in.ok_or(Str("none"));
    EXPECT_EQ(res.is_ok(), in.is_some());
    if (in.is_none()) EXPECT_EQ(res.error(), Str("none"));
  }
}

TEST(OptionCombinators, MovesOutOfRvaluesAndRefersIntoLvalues) {
  Option<String> name = String::from("ada");
  String& in_place = name.unwrap();  // an lvalue: no move
  in_place.push_str(" l.");
  EXPECT_EQ(name.expect("named"), Str("ada l."));
  // as_ref gives the closure a reference, so name keeps its string for the later lines. The length
  // 6 is three bytes of "ada" plus three of " l.".
  EXPECT_EQ(name.as_ref().map([](const String& s) { return s.len(); }), Option<nolm::usize>(6));
  EXPECT_TRUE(name.as_ref().is_some_and([](const String& s) { return s.len() == 6; }));
  EXPECT_EQ(name.as_ref().cloned().unwrap(), Str("ada l."));
  // This consumes name, so it has to come after every other use of it.
  const Option<nolm::usize> len = std::move(name).map([](String s) { return s.len(); });
  EXPECT_EQ(len, Option<nolm::usize>(6));
  EXPECT_EQ(Option<String>().unwrap_or_default(), Str(""));
  Result<String, int> r = Option<String>().ok_or_else([] { return 7; });
  EXPECT_EQ(std::move(r).unwrap_err(), 7);

  const Option<int> none;
  auto msg = nolm_test::panic_message([&] { (void)none.expect("wanted a value"); });
  EXPECT_EQ(msg, "wanted a value");
}

TEST(ResultCombinators, EachCombinatorOnOkAndOnErr) {
  const auto twice = [](int v) { return v * 2; };
  const auto shout = [](Str e) { return String::from(e).len(); };
  struct Row {
    Result<int, Str> in;
    bool ok;
    int value_or_fallback;
  };
  const Row rows[] = {{Ok(8), true, 8}, {Err(Str("bad")), false, -1}};
  for (const Row& r : rows) {
    const Result<int, Str>& in = r.in;
    auto mapped = in.map(twice);
    EXPECT_EQ(mapped.is_ok(), r.ok);
    if (r.ok) EXPECT_EQ(mapped.value(), 16);
    auto mapped_err = in.map_err(shout);
    if (!r.ok) EXPECT_EQ(mapped_err.error(), 3u);
    // Ok(8) is halved to 4. The "bad" error comes out unchanged, which shows that checked_half did
    // not replace it.
    auto chained = in.and_then(checked_half);
    if (r.ok)
      EXPECT_EQ(chained.value(), 4);
    else
      EXPECT_EQ(chained.error(), Str("bad"));
    // The closure returns a Result whose error type is int, so or_else changes the error type
    // while the held 8 is carried over.
    auto recovered = in.or_else([](Str) -> Result<int, int> { return Ok(0); });
    EXPECT_EQ(recovered.unwrap(), r.ok ? 8 : 0);
    EXPECT_EQ(in.unwrap_or(-1), r.value_or_fallback);
    EXPECT_EQ(in.value_or(-1), r.value_or_fallback);
    // "bad" has length 3 and -3 + 2 is -1, the fallback of the calls above, so one column serves
    // all three. The cast comes before the negation to keep the arithmetic in int.
    EXPECT_EQ(in.unwrap_or_else([](Str e) { return -static_cast<int>(e.len) + 2; }),
              r.value_or_fallback);
    EXPECT_EQ(in.is_ok_and([](int v) { return v == 8; }), r.ok);
    EXPECT_EQ(in.is_err_and([](Str e) { return e == Str("bad"); }), !r.ok);
    EXPECT_EQ(in.ok().is_some(), r.ok);
    EXPECT_EQ(in.err().is_some(), !r.ok);
    EXPECT_EQ((Result<int, Str>(in).map_or(0, twice)), r.ok ? 16 : 0);
  }
  // An odd value fails in the chained step.
  EXPECT_EQ((Result<int, Str>(Ok(3)).and_then(checked_half).error()), Str("odd"));
}

TEST(ResultCombinators, UnwrapAndExpectWorkOnLvalues) {
  Result<String, int> r = Ok(String::from("v"));
  r.unwrap().push('!');
  EXPECT_EQ(r.expect("present"), Str("v!"));
  const Result<int, int> failed = Err(5);
  auto msg = nolm_test::panic_message([&] { (void)failed.unwrap(); });
  EXPECT_EQ(msg, "called `Result::unwrap()` on an `Err` value: 5");
  msg = nolm_test::panic_message([&] { (void)failed.expect("reading"); });
  EXPECT_EQ(msg, "reading: 5");
  EXPECT_EQ(failed.unwrap_err(), 5);
}

}  // namespace
