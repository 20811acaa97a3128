// Option and Result: access, early return with NOLM_TRY, and the panics of
// unwrap and expect.
#include <gtest/gtest.h>

#include <csignal>

#include <string>

#include "lang/prelude.h"
#include "support/no_unwind.h"

namespace {

using nolm::Err;
using nolm::None;
using nolm::Ok;
using nolm::Option;
using nolm::Result;
using nolm::Str;

// `code` holds the numeric value of the rejected character, so 'z' is reported as 122.
struct ParseError {
  int code;
};

}  // namespace

// The specialization must stand outside the unnamed namespace, in a scope that encloses
// nolm::core::fmt, so that namespace is closed before it and reopened after it. The panic messages
// tested below print errors through it; the doubled braces produce single ones.
template <>
struct nolm::core::fmt::Debug<ParseError> {
  static Result fmt(const ParseError& e, Formatter& f) {
    return f.write_fmt(NOLM_FORMAT_ARGS("ParseError {{ code: {} }}", e.code));
  }
};

namespace {

Result<int, ParseError> digit(char c) {
  if (c >= '0' && c <= '9') return Ok(c - '0');
  return Err(ParseError{c});
}

// NOLM_TRY leaves the function at the first error, so `s[1]` is not read when `s[0]` is no digit.
// An empty string therefore stops at its terminator.
Result<int, ParseError> two_digits(const char* s) {
  int hi = NOLM_TRY(digit(s[0]));
  int lo = NOLM_TRY(digit(s[1]));
  return Ok(hi * 10 + lo);
}

// Here the macro unwraps an Option, so None leaves the function early. An odd value ends as None
// too, by the explicit test.
Option<int> first_even(Option<int> a) {
  int v = NOLM_TRY(std::move(a));
  if (v % 2 != 0) return None;
  return v;
}

nolm::core::fmt::Result write_both(nolm::core::fmt::Formatter& f) {
  NOLM_TRY(f.write_str("a"));
  NOLM_TRY(f.write_str("b"));
  return nolm::core::fmt::ok();
}

TEST(Try, ReturnsTheFirstErrorAndYieldsValues) {
  Result<int, ParseError> ok = two_digits("42");
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value(), 42);
  Result<int, ParseError> bad = two_digits("4x");
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().code, 'x');

  EXPECT_EQ(*first_even(4), 4);
  EXPECT_TRUE(first_even(None).is_none());
  EXPECT_TRUE(first_even(3).is_none());
}

// The counter rises on failing calls as well, so a test can tell how far the writes got.
struct FailSecond {
  int calls = 0;
  nolm::core::fmt::Result write_str(Str) {
    return ++calls == 2 ? nolm::core::fmt::err() : nolm::core::fmt::ok();
  }
};

TEST(Try, PropagatesFormattingFailures) {
  FailSecond w;
  nolm::core::fmt::Formatter f(nolm::core::fmt::as_write(w));
  EXPECT_TRUE(write_both(f).is_err());
  // Two calls show that the first write went through and that the error came from the second.
  EXPECT_EQ(w.calls, 2);
}

TEST(Option, HoldsAndReleasesValues) {
  Option<std::string> o = std::string("text");
  ASSERT_TRUE(o.is_some());
  // take() moves the value out and leaves None behind, which the next line checks.
  Option<std::string> taken = o.take();
  EXPECT_TRUE(o.is_none());
  EXPECT_EQ(std::move(taken).unwrap(), "text");
  EXPECT_EQ(Option<int>(None).unwrap_or(7), 7);
  int x = 5;
  // An Option of a reference refers to `x` itself, so the assignment through it changes `x`.
  Option<int&> r = x;
  *r = 6;
  EXPECT_EQ(x, 6);
}

// A panic of `f` ends the process with SIGABRT after its report.
#define EXPECT_PANIC(f, regex) \
  EXPECT_EXIT(nolm_test::without_unwinding([] { f; }), testing::KilledBySignal(SIGABRT), regex)

TEST(OptionDeathTest, UnwrapAndExpectReportTheCallersLocation) {
  EXPECT_PANIC(Option<int>(None).unwrap(),
               "panicked at .*option_result_test.cpp:[0-9]+:[0-9]+:\n"
               "called `Option::unwrap\\(\\)` on a `None` value");
  EXPECT_PANIC(Option<int>(None).expect("needed a value"),
               "option_result_test.cpp:[0-9]+:[0-9]+:\nneeded a value\n");
}

TEST(ResultDeathTest, UnwrapShowsTheErrorsDebugForm) {
  EXPECT_PANIC(digit('z').unwrap(),
               "called `Result::unwrap\\(\\)` on an `Err` value: ParseError \\{ code: 122 \\}");
  // expect() puts its message in front of the error's Debug form, while unwrap() uses a fixed text
  // there.
  EXPECT_PANIC(digit('z').expect("a digit"), "\na digit: ParseError \\{ code: 122 \\}\n");
  EXPECT_PANIC(digit('1').unwrap_err(), "called `Result::unwrap_err\\(\\)` on an `Ok` value: 1");
}

}  // namespace
