// Formatting into a new string: the capacity estimate from the literal
// pieces, the result, and the panic when a formatting function fails on its
// own.
#include "alloc/src/fmt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "lang/prelude.h"
#include "support/no_unwind.h"

namespace {

using nolm::Str;
using nolm::usize;
using nolm::alloc::fmt::estimated_capacity;
namespace fmt = nolm::core::fmt;

// A value whose Display reports an error although the writer did not fail.
struct Failing {};

}  // namespace

template <>
struct nolm::core::fmt::Display<Failing> {
  static Result fmt(const Failing&, Formatter&) { return err(); }
};

namespace {

fmt::Result write_nothing(const void*, fmt::Formatter&) {
  return fmt::ok();
}

// A record with the given pieces and `nargs` arguments (and no
// placeholders), for the estimate alone.
usize estimate(std::initializer_list<Str> pieces, usize nargs) {
  static const fmt::ArgEntry args[4] = {
      fmt::ArgEntry::from_value(nullptr, &write_nothing),
      fmt::ArgEntry::from_value(nullptr, &write_nothing),
      fmt::ArgEntry::from_value(nullptr, &write_nothing),
      fmt::ArgEntry::from_value(nullptr, &write_nothing),
  };
  fmt::Arguments a{pieces.begin(), pieces.size(), args, nargs, nullptr, 0};
  return estimated_capacity(a);
}

TEST(FormatEstimate, FollowsThePiecesAndArguments) {
  EXPECT_EQ(estimate({}, 0), 0u);
  EXPECT_EQ(estimate({"hello"}, 0), 5u);
  EXPECT_EQ(estimate({"ab", "cd"}, 0), 4u);
  EXPECT_EQ(estimate({"", "ab"}, 1), 0u);                 // starts with an argument, short
  EXPECT_EQ(estimate({"", "0123456789abcde"}, 1), 0u);    // 15 bytes
  EXPECT_EQ(estimate({"", "0123456789abcdef"}, 1), 32u);  // 16 bytes
  EXPECT_EQ(estimate({"hello world, "}, 1), 26u);
  EXPECT_EQ(estimate({"a", ""}, 1), 2u);
  EXPECT_EQ(estimate({"", ""}, 2), 0u);
  // Doubling that overflows gives no estimate at all.
  const char* big = reinterpret_cast<const char*>(1);
  EXPECT_EQ(estimate({Str(big, usize(1) << 63)}, 1), 0u);
  EXPECT_EQ(estimate({Str(big, (usize(1) << 63) - 1)}, 1), ~usize(1));
  EXPECT_EQ(estimate({Str(big, usize(1) << 63)}, 0), usize(1) << 63);
}

TEST(FormatEstimate, FormatStartsWithTheEstimatedCapacity) {
  nolm::String s = NOLM_FORMAT("hello world, {}", 7);
  EXPECT_EQ(s, Str("hello world, 7"));
  EXPECT_EQ(s.capacity(), 26u);
  static constexpr Str text[] = {"just text"};
  nolm::String literal = nolm::alloc::fmt::format(fmt::Arguments::from_pieces(text, 1));
  EXPECT_EQ(literal.capacity(), 9u);
  nolm::String grown = NOLM_FORMAT("{}{}", 123456789, "abcdefgh");
  EXPECT_EQ(grown, Str("123456789abcdefgh"));
  EXPECT_EQ(grown.capacity(), 18u);  // 9 for the first write, then 2 * 9
}

// Appending each write of the engine to a string of the estimated capacity:
// the result that formatting into a new string must match, text and
// capacity alike.
nolm::String append_directly(const fmt::Arguments& args) {
  nolm::String s = nolm::String::with_capacity(nolm::alloc::fmt::estimated_capacity(args));
  EXPECT_TRUE(fmt::write(fmt::as_write(s), args).is_ok());
  return s;
}

TEST(FormatEstimate, ResultMatchesAppendingEveryWrite) {
  std::string long_text(300, 'x');
  Str long_str(long_text.data(), long_text.size());
  auto check = [](const fmt::Arguments& args) {
    nolm::String formatted = nolm::alloc::fmt::format(args);
    nolm::String direct = append_directly(args);
    EXPECT_EQ(formatted, direct.as_str());
    EXPECT_EQ(formatted.capacity(), direct.capacity());
  };
  check(NOLM_FORMAT_ARGS("{} {} {}", "alpha", "beta gamma", "delta epsilon"));
  check(NOLM_FORMAT_ARGS("{:>20}", "beta gamma"));
  check(NOLM_FORMAT_ARGS("{:é^30}|{:€<9}", "mid", 42));
  check(NOLM_FORMAT_ARGS("{}", long_str));                  // past the stack stage at once
  check(NOLM_FORMAT_ARGS("{:>250}{}", "a", long_str));      // past it part way
  check(NOLM_FORMAT_ARGS("{:-^300}", "spilled by fill"));   // past it one character at a time
  check(NOLM_FORMAT_ARGS("{:>250}{}{} tail", "a", "bcdefghij", 7));  // writes after spilling
  check(NOLM_FORMAT_ARGS("a fairly long literal piece of text {} and more text after it", 1));
  check(NOLM_FORMAT_ARGS(""));
}

TEST(FormatDeathTest, FailingFormatterPanicsWithTheFixedMessage) {
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)NOLM_FORMAT("x{}", Failing{}); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*:\na formatting trait implementation returned an error when the "
              "underlying stream did not: Error\n");
}

}  // namespace
