// Formatting into a new string: the capacity estimate from the literal
// pieces, the result, and the panic when a formatting function fails on its
// own.
#include "alloc/src/fmt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <random>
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
  check(NOLM_FORMAT_ARGS("{}", long_str));                 // past the stack stage at once
  check(NOLM_FORMAT_ARGS("{:>250}{}", "a", long_str));     // past it part way
  check(NOLM_FORMAT_ARGS("{:-^300}", "spilled by fill"));  // past it one character at a time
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

namespace {

using nolm::alloc::string::String;

// NOLM_FORMAT of a plain "{}" of an integer or a text builds the string
// directly; the general path is `format` of the same record. Both must give
// the same bytes and the same capacity.
template <class T>
void expect_direct_format_matches(const T& v) {
#define NOLM_SAME_FORMAT(text)                                            \
  do {                                                                    \
    String direct = NOLM_FORMAT(text, v);                                 \
    String general = nolm::alloc::fmt::format(NOLM_FORMAT_ARGS(text, v)); \
    ASSERT_EQ(std::string(direct.as_str().ptr, direct.len()),             \
              std::string(general.as_str().ptr, general.len()))           \
        << text;                                                          \
    ASSERT_EQ(direct.capacity(), general.capacity()) << text;             \
  } while (0)
  NOLM_SAME_FORMAT("{}");
  NOLM_SAME_FORMAT("{0}");
  NOLM_SAME_FORMAT("x={}");
  NOLM_SAME_FORMAT("{} items");
  NOLM_SAME_FORMAT("{} is fifteen...");   // first piece empty, 15 literal bytes: no estimate
  NOLM_SAME_FORMAT("{} is sixteen....");  // 16: twice the literal text
  NOLM_SAME_FORMAT("[{}]");
  NOLM_SAME_FORMAT("a longer prefix before the value: {} and a suffix after it");
  NOLM_SAME_FORMAT("{{{}}}");
  NOLM_SAME_FORMAT(
      "{}"
      "................................................................................"
      "................................................................................"
      "..........................................");
#undef NOLM_SAME_FORMAT
}

template <class T>
void sweep_integers(std::mt19937_64& rng) {
  for (int i = 0; i < 2000; ++i) {
    // Magnitudes of every length: a random value cut to a random bit count.
    nolm::u128 bits = (nolm::u128(rng()) << 64) | rng();
    const unsigned keep = static_cast<unsigned>(rng() % (8 * sizeof(T) + 1));
    bits = keep == 0 ? 0 : keep >= 128 ? bits : bits & ((nolm::u128(1) << keep) - 1);
    T v = static_cast<T>(bits);
    if (rng() % 2) v = static_cast<T>(T(0) - v);
    expect_direct_format_matches(v);
  }
  constexpr unsigned width = 8 * sizeof(T);
  constexpr bool is_signed = T(-1) < T(0);
  const T max = is_signed ? T((nolm::u128(1) << (width - 1)) - 1) : T(~T(0));
  const T min = is_signed ? T(T(0) - max - 1) : T(0);
  expect_direct_format_matches(min);
  expect_direct_format_matches(max);
  // Both sides of every power of ten the type holds: each digit count, and
  // each length of the copied text, at its ends.
  nolm::u128 p = 1;
  for (unsigned d = 0; d < 39 && p <= nolm::u128(max); ++d, p *= 10) {
    for (nolm::u128 m : {p - 1, p, p + 1}) {
      if (m > nolm::u128(max)) continue;
      expect_direct_format_matches(T(m));
      if constexpr (is_signed) expect_direct_format_matches(T(T(0) - T(m)));
    }
    if (p > nolm::u128(max) / 10) break;
  }
}

}  // namespace

TEST(FormatString, DirectPathOfALonePlaceholderMatchesTheGeneralPath) {
  std::mt19937_64 rng(31);
  sweep_integers<nolm::i8>(rng);
  sweep_integers<nolm::u8>(rng);
  sweep_integers<nolm::i16>(rng);
  sweep_integers<nolm::u16>(rng);
  sweep_integers<nolm::i32>(rng);
  sweep_integers<nolm::u32>(rng);
  sweep_integers<nolm::i64>(rng);
  sweep_integers<nolm::u64>(rng);
  sweep_integers<long long>(rng);
  sweep_integers<unsigned long long>(rng);
  sweep_integers<nolm::i128>(rng);
  sweep_integers<nolm::u128>(rng);
  // Texts of every length up to past the stack stage, as Str and String.
  for (usize len = 0; len <= 300; len += 1 + rng() % 5) {
    std::string text;
    for (usize i = 0; i < len; ++i) text += static_cast<char>('a' + rng() % 26);
    const Str s(text.data(), text.size());
    expect_direct_format_matches(s);
    expect_direct_format_matches(String::from(s));
  }
  // Empty texts without any storage behind them.
  expect_direct_format_matches(Str());
  expect_direct_format_matches(String());
}
