// Integer parsing: every width against a reference built on the C library's
// strtoull/strtoll, the documented edge cases, and the radix panic.
#include "core/src/num/int_parse.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/src/num/int_convert.h"
#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace num = nolm::core::num;
using nolm::i128;
using nolm::IntErrorKind;
using nolm::ParseIntError;
using nolm::u128;
using nolm::u64;

namespace {

// What a parse gave, in a form both sides can produce and compare.
struct Outcome {
  bool ok;
  IntErrorKind kind;  // when !ok
  u128 bits;          // when ok: the value's two's-complement bits
  // Only the field that matters for the given `ok` is compared. Two successes match on `bits`
  // whatever `kind` holds, and two failures match on `kind` whatever `bits` holds, so both
  // builders may put a filler in the other field.
  friend bool operator==(const Outcome& a, const Outcome& b) {
    if (a.ok != b.ok) return false;
    return a.ok ? a.bits == b.bits : a.kind == b.kind;
  }
};

// The 128 bits are printed as two 64-bit halves, high first, because std::to_string has no 128-bit
// overload. A signed -1 therefore shows as 18446744073709551615:18446744073709551615, and an error
// shows as the number of its enumerator.
std::string describe(const Outcome& o) {
  if (!o.ok) return "error " + std::to_string(static_cast<int>(o.kind));
  u64 lo = static_cast<u64>(o.bits), hi = static_cast<u64>(o.bits >> 64);
  return "ok bits " + std::to_string(hi) + ":" + std::to_string(lo);
}

Outcome failed(IntErrorKind k) {
  return {false, k, 0};
}
// The cast to u128 sign-extends a signed value, so an i8 of -1 becomes 128 one bits. Library and
// reference outcomes are both built here with the same T, which keeps their bits comparable.
template <class T>
Outcome succeeded(T v) {
  // `Empty` is a filler here; operator== ignores the kind of a success.
  return {true, IntErrorKind::Empty, static_cast<u128>(v)};
}

template <class T>
Outcome parse_with_library(const std::string& s, unsigned radix) {
  // The Str is built from pointer and size, so the parser gets exactly the bytes of `s`, including
  // stray ones such as 0x80 that the samples insert.
  nolm::Result<T, ParseIntError> r = num::from_str_radix<T>(nolm::Str(s.data(), s.size()), radix);
  if (r.is_ok()) return succeeded<T>(r.value());
  return failed(r.error().kind());
}

// The reference's own digit classification, written independently of the
// library's arithmetic rule.
int reference_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above the largest radix, 36, so the test `reference_digit(c) < radix` fails for a
  // character that is no digit at all, just as it does for a digit too large for the radix.
  return 99;
}

std::string in_radix(u128 magnitude, unsigned radix) {
  // The loop below produces nothing for zero, so zero needs its own return.
  if (magnitude == 0) return "0";
  std::string out;
  while (magnitude != 0) {
    // Digits come out least significant first, hence the insertion at the front. For 255 in radix
    // 16, 255 % 16 gives "f", the quotient 15 gives another "f", and the result is "ff".
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix]);
    magnitude /= radix;
  }
  return out;
}

// Compares two digit strings without leading zeros, in the same radix.
int compare_digits(const std::string& a, const std::string& b) {
  // Without leading zeros the longer string is the larger number, so digits need comparing only at
  // equal length. An empty string, which stands for zero here, ranks below everything else.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    // Comparing digit values rather than characters makes "FF" equal to "ff"; the samples mix both
    // cases while in_radix writes lower case.
    int x = reference_digit(a[i]), y = reference_digit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The reference. The sign and the first non-digit are found first; the
// digits before that are converted with strtoull/strtoll (checking ERANGE,
// then T's own limits). A prefix out of range is an overflow, even when an
// invalid digit follows; otherwise an invalid digit is reported; otherwise
// the value. 128-bit values, out of reach of the C library, are compared as
// digit strings with the limits instead, and a value in range is checked
// by printing the library's result back in the radix.
template <class T>
Outcome parse_with_reference(const std::string& s, unsigned radix, const Outcome& library) {
  constexpr bool is_signed = nolm::core::fmt::num::is_signed_integer<T>;
  if (s.empty()) return failed(IntErrorKind::Empty);
  // A lone sign has no digits but is not empty input either, so it counts as an invalid digit.
  // This must precede the sign handling, which would strip the sign and leave neither digits nor
  // garbage to report.
  if (s == "+" || s == "-") return failed(IntErrorKind::InvalidDigit);
  size_t start = 0;
  bool negative = false;
  // For an unsigned T the "-" is not consumed. It then stops the digit scan at once, leaving
  // `digits` empty and `trailing_garbage` set, so "-5" ends as InvalidDigit.
  if (s[0] == '+')
    start = 1;
  else if (s[0] == '-' && is_signed)
    start = 1, negative = true;
  // The scan starts after at most one sign. In "--5" it stops at the second "-", and in "12x"
  // radix 10 it stops at index 2 with "12" as the digits.
  size_t end = start;
  while (end < s.size() && reference_digit(s[end]) < static_cast<int>(radix)) ++end;
  std::string digits = s.substr(start, end - start);
  bool trailing_garbage = end < s.size();

  // Leading zeros are dropped because compare_digits relies on length: "007" becomes "7", and
  // "000" becomes the empty string.
  size_t nz = 0;
  while (nz < digits.size() && digits[nz] == '0') ++nz;
  std::string significant = digits.substr(nz);

  bool out_of_range;
  Outcome value{};
  if constexpr (sizeof(T) <= 8) {
    // The C functions set errno on a range error but do not clear it on success, so a stale ERANGE
    // from an earlier sample would look like an overflow here.
    errno = 0;
    char* stop = nullptr;
    // No digits at this point means that garbage follows directly, as in "x" or "+x". The C
    // library is not called, and the placeholder value is dropped when the garbage is reported
    // below.
    if (digits.empty()) {
      out_of_range = false;
      value = succeeded<T>(0);
    } else if (is_signed) {
      // The sign goes into the text instead of being applied afterwards, since the magnitude of
      // the smallest long long does not fit in a long long.
      std::string text = (negative ? "-" : "") + digits;
      long long v = std::strtoll(text.c_str(), &stop, static_cast<int>(radix));
      // The text holds nothing but digits valid in the radix, after an optional "-", so strtoll
      // must consume it to the end. Its own leniency about spaces and the "0x" prefix does not
      // come into play.
      EXPECT_EQ(*stop, '\0') << text;
      // The limits are checked in long long, before narrowing. For i8, "300" converts without
      // ERANGE, yet 300 > 127 marks it out of range; for 64-bit types ERANGE does this work.
      out_of_range = errno == ERANGE || v < static_cast<long long>(num::IntLimits<T>::min) ||
                     v > static_cast<long long>(num::IntLimits<T>::max);
      // The narrowing may cut off bits of an out-of-range value, but that result is not returned,
      // since the overflow check further down comes first.
      value = succeeded<T>(static_cast<T>(v));
    } else {
      unsigned long long v = std::strtoull(digits.c_str(), &stop, static_cast<int>(radix));
      EXPECT_EQ(*stop, '\0') << digits;
      out_of_range = errno == ERANGE || v > static_cast<unsigned long long>(num::IntLimits<T>::max);
      value = succeeded<T>(static_cast<T>(v));
    }
  } else {
    // The magnitude of the smallest signed value is one more than the maximum, 2^127 for i128.
    // `negative` stays false for unsigned types, so u128's maximum does not wrap to zero here.
    u128 limit = static_cast<u128>(num::IntLimits<T>::max) + (negative ? 1 : 0);
    out_of_range = compare_digits(significant, in_radix(limit, radix)) > 0;
    // The library's own answer serves as the reference value and is then verified by printing.
    // When an overflow or garbage was found, the returns at the end replace it.
    value = library;
    if (!trailing_garbage && !out_of_range) {
      // The library's answer must print back as the digits and sign read.
      if (!library.ok) return failed(IntErrorKind::Empty);  // certainly a mismatch
      // Narrowing the stored bits to T undoes the widening in succeeded().
      T v = static_cast<T>(library.bits);
      bool v_negative = false;
      u128 magnitude = static_cast<u128>(v);
      if constexpr (is_signed) {
        v_negative = v < 0;
        // Negating in u128 is defined for the smallest value too: its magnitude 2^127 has no i128
        // representation, but it has a u128 one.
        if (v_negative) magnitude = u128(0) - magnitude;
      }
      std::string expected = significant.empty() ? "0" : significant;
      // in_radix prints lower case, so the text read is folded to lower case before the
      // comparison.
      for (char& c : expected) c = "0123456789abcdefghijklmnopqrstuvwxyz"[reference_digit(c)];
      // "-0" has no significant digits, so its value is expected to be non-negative. Without that
      // condition a correct zero would count as a sign error.
      bool sign_ok = v_negative == (negative && !significant.empty());
      // `library.ok` holds here, so returning an error of whatever kind makes the outcomes differ
      // and the caller reports a mismatch.
      if (!sign_ok || in_radix(magnitude, radix) != expected) return failed(IntErrorKind::Empty);
    }
  }
  // Overflow is tested before garbage, which fixes the order of errors. For i32, "9999999999x" has
  // an out-of-range prefix and gives PosOverflow, while the prefix of "999999999x" fits and gives
  // InvalidDigit.
  if (!digits.empty() && out_of_range)
    return failed(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
  if (trailing_garbage) return failed(IntErrorKind::InvalidDigit);
  return value;
}

// Texts that probe a type: its limits and their neighbours, random values,
// random digit runs with leading zeros and stray characters.
template <class T>
std::vector<std::string> sample_texts(unsigned radix, std::mt19937_64& rng) {
  constexpr bool is_signed = nolm::core::fmt::num::is_signed_integer<T>;
  u128 max = static_cast<u128>(num::IntLimits<T>::max);
  std::vector<std::string> out;
  // With "-" in front, max + 1 is the smallest signed value and max + 2 lies just below it; for i8
  // these are -128 and -129. For u128 the additions wrap to 0 and 1, so its overflow cases come
  // from the texts further down.
  for (u128 m : {max, max - 1, max + 1, max + 2, u128(0), u128(1)}) {
    out.push_back(in_radix(m, radix));
    out.push_back("-" + in_radix(m, radix));
    out.push_back("+" + in_radix(m, radix));
  }
  // One more zero multiplies the maximum by the radix, which overflows in each type: "2550" for u8
  // in radix 10.
  out.push_back(in_radix(max, radix) + "0");
  // These zeros make the text far longer than the value needs, so a parser that took length as a
  // sign of overflow would fail here.
  out.push_back("000000000000000000000000000000000000000000" + in_radix(max, radix));
  out.push_back("-000000000000000000000000000000000000000000" + in_radix(max + 1, radix));
  // In radix 36 "x" is a digit and the text overflows; in the smaller radixes it is garbage after
  // a prefix that just fits.
  if (is_signed) out.push_back(in_radix(max, radix) + "x");

  const std::string digits = std::string("0123456789abcdefghijklmnopqrstuvwxyz").substr(0, radix);
  const std::string upper = std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, radix);
  // The punctuation includes the ASCII neighbours of the digit and letter ranges, where an
  // off-by-one in a range test would show. "z" and "Z" are strays except in radix 36, and the last
  // two are bytes outside ASCII.
  const char strays[] = {' ', '-', '+', '/', ':', '@',    '[',
                         '`', '{', '_', 'z', 'Z', '\x80', '\xff'};
  size_t max_digits = in_radix(max, radix).size();
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    // Cases 0 and 3 both leave the text without a sign, so about half of the texts have none.
    switch (rng() % 4) {
      case 0:
        s = "";
        break;
      case 1:
        s = "-";
        break;
      case 2:
        s = "+";
        break;
      default:
        break;
    }
    if (rng() % 8 == 0) s.append(rng() % 20, '0');
    // Lengths run from zero to two more than the maximum has, so for u8 in radix 10 there are 0 to
    // 5 random digits, both in and out of range.
    size_t len = rng() % (max_digits + 3);
    for (size_t k = 0; k < len; ++k) s += (rng() % 2 ? digits : upper)[rng() % radix];
    if (rng() % 5 == 0 && !s.empty())
      s.insert(s.begin() + rng() % (s.size() + 1), strays[rng() % sizeof strays]);
    out.push_back(s);
  }
  // Every length up to 22 digits with one stray byte at every position,
  // and the largest digits at every length.
  for (size_t n = 1; n <= 22; ++n) {
    std::string run;
    // The pattern is fixed, not random. In radix 10 with n = 3 it picks the digits 3, 0 and 7.
    for (size_t k = 0; k < n; ++k) run += digits[(k * 7 + n) % radix];
    out.push_back(run);
    out.push_back("-" + run);
    out.push_back(std::string(n, digits[radix - 1]));
    out.push_back("-" + std::string(n, digits[radix - 1]));
    for (size_t at = 0; at < n; ++at) {
      // The stray may land in front and be a sign, which makes the text valid again. The reference
      // decides what is expected, so this needs no special case.
      std::string bad = run;
      bad[at] = strays[(n + at) % sizeof strays];
      out.push_back(bad);
      bad = std::string(n, digits[radix - 1]);
      // The comparison is true for radix 36 alone, where the last digit is "z" and "x" would be
      // valid; "#" takes its place there.
      bad[at] = 'x' < digits.back() ? '#' : 'x';
      out.push_back(bad);
    }
  }
  // Uniform values of the type, printed.
  for (int i = 0; i < 2000; ++i) {
    u128 bits = (static_cast<u128>(rng()) << 64) | rng();
    // Truncating random 128-bit values keeps the low bits, so the values spread evenly over T.
    // They are in range by construction and must parse successfully.
    T v = static_cast<T>(bits);
    u128 magnitude = static_cast<u128>(v);
    bool neg = false;
    if constexpr (is_signed) {
      neg = v < 0;
      if (neg) magnitude = u128(0) - magnitude;
    }
    out.push_back((neg ? "-" : "") + in_radix(magnitude, radix));
  }
  return out;
}

template <class T>
void check_against_reference(const char* type_name) {
  // The seed is fixed, so a failure can be reproduced, and it differs by width and signedness: the
  // offset is 2 for u8 and 3 for i8. The generator runs on across the radixes, so they get
  // different random texts.
  std::mt19937_64 rng(0x5eed + sizeof(T) * 2 + nolm::core::fmt::num::is_signed_integer<T>);
  for (unsigned radix : {2u, 8u, 10u, 16u, 36u}) {
    int mismatches = 0;
    for (const std::string& s : sample_texts<T>(radix, rng)) {
      Outcome lib = parse_with_library<T>(s, radix);
      Outcome ref = parse_with_reference<T>(s, radix, lib);
      // The && counts mismatches alone and goes on counting after the fifth, while the detailed
      // reports stop there. The check after the loop gives the full count.
      if (!(lib == ref) && ++mismatches <= 5)
        ADD_FAILURE() << type_name << " radix " << radix << " \"" << s << "\": library "
                      << describe(lib) << ", reference " << describe(ref);
    }
    EXPECT_EQ(mismatches, 0) << type_name << " radix " << radix;
  }
}

TEST(IntParse, AgreesWithTheCLibraryReferenceForEveryWidthAndRadix) {
  check_against_reference<nolm::u8>("u8");
  check_against_reference<nolm::i8>("i8");
  check_against_reference<nolm::u16>("u16");
  check_against_reference<nolm::i16>("i16");
  check_against_reference<nolm::u32>("u32");
  check_against_reference<nolm::i32>("i32");
  check_against_reference<nolm::u64>("u64");
  check_against_reference<nolm::i64>("i64");
  check_against_reference<nolm::usize>("usize");
  check_against_reference<nolm::isize>("isize");
  check_against_reference<u128>("u128");
  check_against_reference<i128>("i128");
}

template <class T>
Outcome dec(const char* s) {
  return parse_with_library<T>(s, 10);
}

TEST(IntParse, SignsAndEmptyInput) {
  const IntErrorKind Empty = IntErrorKind::Empty, Invalid = IntErrorKind::InvalidDigit;
  EXPECT_EQ(dec<nolm::i32>(""), failed(Empty));
  EXPECT_EQ(dec<nolm::u32>(""), failed(Empty));
  // One sign is taken at most, and spaces, separators and radix prefixes are not skipped. The C
  // functions behind the reference would accept " 5" and stop quietly after "5 ".
  for (const char* s : {"+", "-", "--5", "+-5", "-+5", " 5", "5 ", "1_000", "0x10"}) {
    EXPECT_EQ(dec<nolm::i32>(s), failed(Invalid)) << s;
    EXPECT_EQ(dec<nolm::u32>(s), failed(Invalid)) << s;
  }
  EXPECT_EQ(dec<nolm::u32>("+5"), succeeded<nolm::u32>(5));
  EXPECT_EQ(dec<nolm::i32>("+5"), succeeded<nolm::i32>(5));
  EXPECT_EQ(dec<nolm::u32>("-5"), failed(Invalid));
  // An unsigned type rejects the "-" itself, even though the value would be zero; for i32 the same
  // text parses as 0.
  EXPECT_EQ(dec<nolm::u32>("-0"), failed(Invalid));
  EXPECT_EQ(dec<nolm::i32>("-0"), succeeded<nolm::i32>(0));
  EXPECT_EQ(dec<nolm::i32>("-5"), succeeded<nolm::i32>(-5));
}

TEST(IntParse, LimitsAndTheOrderOfErrors) {
  const IntErrorKind Pos = IntErrorKind::PosOverflow, Neg = IntErrorKind::NegOverflow,
                     Invalid = IntErrorKind::InvalidDigit;
  EXPECT_EQ(dec<nolm::i8>("127"), succeeded<nolm::i8>(127));
  EXPECT_EQ(dec<nolm::i8>("128"), failed(Pos));
  EXPECT_EQ(dec<nolm::i8>("-128"), succeeded<nolm::i8>(-128));
  EXPECT_EQ(dec<nolm::i8>("-129"), failed(Neg));
  EXPECT_EQ(dec<nolm::i8>("-1x"), failed(Invalid));
  EXPECT_EQ(dec<nolm::u8>("255"), succeeded<nolm::u8>(255));
  EXPECT_EQ(dec<nolm::u8>("256"), failed(Pos));

  EXPECT_EQ(dec<nolm::i32>("2147483647"), succeeded<nolm::i32>(2147483647));
  EXPECT_EQ(dec<nolm::i32>("-2147483648"), succeeded<nolm::i32>(INT32_MIN));
  EXPECT_EQ(dec<nolm::i32>("2147483648"), failed(Pos));
  EXPECT_EQ(dec<nolm::i32>("-2147483649"), failed(Neg));
  // The overflow at the tenth digit comes before the "x".
  EXPECT_EQ(dec<nolm::i32>("9999999999x"), failed(Pos));
  EXPECT_EQ(dec<nolm::i32>("-9999999999x"), failed(Neg));
  // An invalid digit wins over the multiplication that would overflow at
  // the same position.
  EXPECT_EQ(dec<nolm::i32>("999999999x"), failed(Invalid));
  EXPECT_EQ(dec<nolm::i32>("12x"), failed(Invalid));
  // Short inputs take the unchecked path; the digits are still checked.
  EXPECT_EQ(dec<nolm::i32>("1x"), failed(Invalid));

  EXPECT_EQ(dec<nolm::u64>("18446744073709551615"), succeeded<u64>(UINT64_MAX));
  EXPECT_EQ(dec<nolm::u64>("18446744073709551616"), failed(Pos));
  EXPECT_EQ(dec<nolm::i64>("-9223372036854775808"), succeeded<nolm::i64>(INT64_MIN));
  EXPECT_EQ(dec<nolm::i64>("-9223372036854775809"), failed(Neg));
  EXPECT_EQ(dec<u128>("340282366920938463463374607431768211455"), succeeded<u128>(~u128(0)));
  EXPECT_EQ(dec<u128>("340282366920938463463374607431768211456"), failed(Pos));
  // The smallest i128 is built from its bit pattern, as 2^127 cannot be written as a positive i128
  // and then negated.
  EXPECT_EQ(dec<i128>("-170141183460469231731687303715884105728"),
            succeeded<i128>(static_cast<i128>(u128(1) << 127)));
  EXPECT_EQ(dec<i128>("170141183460469231731687303715884105728"), failed(Pos));
}

TEST(IntParse, LongRunsOfLeadingZerosParseInEveryType) {
  const char* text = "0000000000000000000000000000000000000042";
  EXPECT_EQ(dec<nolm::u8>(text), succeeded<nolm::u8>(42));
  EXPECT_EQ(dec<nolm::i8>(text), succeeded<nolm::i8>(42));
  EXPECT_EQ(dec<nolm::u16>(text), succeeded<nolm::u16>(42));
  EXPECT_EQ(dec<nolm::i16>(text), succeeded<nolm::i16>(42));
  EXPECT_EQ(dec<nolm::u32>(text), succeeded<nolm::u32>(42));
  EXPECT_EQ(dec<nolm::i32>(text), succeeded<nolm::i32>(42));
  EXPECT_EQ(dec<nolm::u64>(text), succeeded<nolm::u64>(42));
  EXPECT_EQ(dec<nolm::i64>(text), succeeded<nolm::i64>(42));
  EXPECT_EQ(dec<u128>(text), succeeded<u128>(42));
  EXPECT_EQ(dec<i128>(text), succeeded<i128>(42));
  // The sign and the zeros combine with the smallest value, whose magnitude 128 does not fit as a
  // positive i8.
  EXPECT_EQ(dec<nolm::i8>("-0000000000000000000000000000000000000128"), succeeded<nolm::i8>(-128));
}

TEST(IntParse, DigitsInOtherRadixes) {
  for (const char* s : {"ff", "FF", "fF"})
    EXPECT_EQ(parse_with_library<nolm::u8>(s, 16), succeeded<nolm::u8>(255)) << s;
  EXPECT_EQ(parse_with_library<nolm::u8>("z", 36), succeeded<nolm::u8>(35));
  EXPECT_EQ(parse_with_library<nolm::u8>("Z", 36), succeeded<nolm::u8>(35));
  EXPECT_EQ(parse_with_library<nolm::u8>("a", 10), failed(IntErrorKind::InvalidDigit));
  EXPECT_EQ(parse_with_library<nolm::u8>("g", 16), failed(IntErrorKind::InvalidDigit));
  EXPECT_EQ(parse_with_library<nolm::u8>("2", 2), failed(IntErrorKind::InvalidDigit));
  // "zik0zj" is 2147483647 in radix 36, so the sign, letters of several values and a zero inside
  // the number are covered at once.
  EXPECT_EQ(parse_with_library<nolm::i64>("-zik0zj", 36), succeeded<nolm::i64>(-2147483647));
  // Characters next to the letters and digits in ASCII are not digits.
  for (const char* s : {"@", "[", "`", "{", "/", ":"})
    EXPECT_EQ(parse_with_library<nolm::u32>(s, 36), failed(IntErrorKind::InvalidDigit)) << s;
  // The bytes form a slice; parsing does not look past its length.
  const nolm::u8 bytes[] = {'1', '2', '3', '4'};
  // The slice covers two of the four bytes, so the result is 12; reading on would give 123 or
  // 1234.
  auto r = num::from_ascii_radix<nolm::u16>(nolm::Slice<const nolm::u8>(bytes, 2), 10);
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), 12);
  EXPECT_EQ(num::from_str<nolm::i16>("-32768").unwrap(), INT16_MIN);
}

TEST(IntParseDeathTest, RadixOutsideTwoToThirtySixPanicsAtTheCaller) {
  // `kLine` names the line right after this one, where the call that panics stands. The two lines
  // must stay adjacent, or the expected location no longer matches.
  static constexpr unsigned kLine = __LINE__ + 1;
  static void (*const call)() = [] { (void)num::from_str_radix<nolm::u32>("1", 37); };
  EXPECT_EXIT(nolm_test::without_unwinding(call), testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*int_parse_test\\.cpp:" + std::to_string(kLine) +
                  ":[0-9]+:\nfrom_ascii_radix: radix must lie in the range `\\[2, 36\\]` - found "
                  "37\n");
  // The radix is checked before the text: an empty string would otherwise give an Empty error
  // instead of a panic.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)num::from_str_radix<nolm::i8>("", 1); }),
              testing::KilledBySignal(SIGABRT),
              "from_ascii_radix: radix must lie in the range `\\[2, 36\\]` - found 1\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)num::from_str_radix<i128>("0", 0); }),
              testing::KilledBySignal(SIGABRT),
              "from_ascii_radix: radix must lie in the range `\\[2, 36\\]` - found 0\n");
}

}  // namespace
