// Integer formatting: every width and radix, the padding options, the
// exponential forms and the buffer form, with sweeps against snprintf and
// against plain reference conversions written here.
#include "core/src/fmt/num.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "support/string_writer.h"
#include "support/text.h"

using nolm::i128;
using nolm::i16;
using nolm::i32;
using nolm::i64;
using nolm::i8;
using nolm::isize;
using nolm::Str;
using nolm::u128;
using nolm::u16;
using nolm::u32;
using nolm::u64;
using nolm::u8;
using nolm::usize;
namespace fmt = nolm::core::fmt;
namespace num = nolm::core::fmt::num;

namespace {

// Turns integers of 8 to 128 bits into decimal, radix and exponential text and checks the result
// against literals, snprintf and slow reference conversions. The references divide by ten or round
// on a digit string, which covers the 128-bit values and the rounding rule that snprintf does not
// offer for integers. Edge values are listed by hand; the sweeps then run through the 16-bit range
// and through random values from fixed seeds, with shifts that vary the digit count. Further tests
// cover the buffer form, the exact sequence of writes and the return of writer errors.
constexpr u128 pow10_128(int k) {
  u128 p = 1;
  // k may be at most 38: 10^38 still fits below 2^128, about 3.4 * 10^38, while 10^39 would wrap.
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

// Decimal text by repeated division by 10.
std::string reference_decimal(u128 n) {
  std::string s;
  // The body runs before the test, so 0 gives "0" rather than an empty string.
  do {
    // Division yields the lowest digit first, so each one is inserted at the front: 120 gives "0",
    // "20", "120".
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return s;
}

std::string reference_decimal(i128 v) {
  if (v >= 0) return reference_decimal(static_cast<u128>(v));
  // The magnitude is taken by unsigned subtraction, because negating the minimum i128 would
  // overflow. For -2^127 it gives 2^127, which u128 can hold.
  return "-" + reference_decimal(u128(0) - static_cast<u128>(v));
}

// The format must contain one conversion for unsigned long long. The longest text asked of it here
// is a 64-bit octal value of 22 digits, well inside the buffer, so the returned count is also the
// stored length.
std::string with_printf(const char* format, unsigned long long v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<usize>(n));
}

// The signed counterpart: the format needs a long long conversion, and a narrower argument is
// widened with its sign.
std::string with_printf_signed(const char* format, long long v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<usize>(n));
}

using nolm_test::text;

TEST(IntegerDisplay, ExtremesOfEveryWidth) {
  // The INT8 macros have type int after promotion, so this row goes through the int formatter; the
  // casts in the next row select the 8-bit one.
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", INT8_MIN, INT8_MAX), "-128 127");
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", static_cast<i8>(INT8_MIN), static_cast<i8>(INT8_MAX)),
            "-128 127");
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", static_cast<u8>(0), static_cast<u8>(UINT8_MAX)), "0 255");
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", static_cast<i16>(INT16_MIN), static_cast<i16>(INT16_MAX)),
            "-32768 32767");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", static_cast<u16>(UINT16_MAX)), "65535");
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", static_cast<i32>(INT32_MIN), static_cast<i32>(INT32_MAX)),
            "-2147483648 2147483647");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", static_cast<u32>(UINT32_MAX)), "4294967295");
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", static_cast<i64>(INT64_MIN), static_cast<i64>(INT64_MAX)),
            "-9223372036854775808 9223372036854775807");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", static_cast<u64>(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(
      NOLM_TEST_FORMAT("{} {}", static_cast<isize>(INT64_MIN), static_cast<usize>(UINT64_MAX)),
      "-9223372036854775808 18446744073709551615");
  EXPECT_EQ(
      NOLM_TEST_FORMAT("{} {}", static_cast<long long>(-1), static_cast<unsigned long long>(7)),
      "-1 7");

  const u128 u128_max = ~u128(0);
  const i128 i128_max = static_cast<i128>(u128_max >> 1);
  // 2^127 itself does not fit in i128, so the minimum is reached as -(2^127 - 1) - 1, where no
  // step overflows.
  const i128 i128_min = -i128_max - 1;
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", u128_max), "340282366920938463463374607431768211455");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", i128_max), "170141183460469231731687303715884105727");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", i128_min), "-170141183460469231731687303715884105728");
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {}", u128(0), i128(-1)), "0 -1");
}

TEST(IntegerDisplay, HundredTwentyEightBitsAroundTheSixteenDigitSplits) {
  // Each row: a value near 10^16 or 10^32, where the conversion switches
  // between the 64-bit steps and one or two 16-digit blocks.
  const u128 t16 = pow10_128(16), t32 = pow10_128(32);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t16 - 1), "9999999999999999");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t16), "10000000000000000");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t16 + 1), "10000000000000001");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t32 - 1), "99999999999999999999999999999999");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t32), "100000000000000000000000000000000");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t32 + 1), "100000000000000000000000000000001");
  // The digits split as 1, 0000000000000001 and sixteen zeros. Both lower blocks must keep their
  // leading zeros, or the number would come out shorter.
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", t32 + t16), "100000000000000010000000000000000");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", pow10_128(38)), "100000000000000000000000000000000000000");
  // 2^64 is the smallest value that does not fit in 64 bits.
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", static_cast<u128>(UINT64_MAX) + 1), "18446744073709551616");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", -static_cast<i128>(t32)), "-100000000000000000000000000000000");
  // 10^k, 10^k - 1 and 10^k + 1 for every k.
  for (int k = 1; k <= 38; ++k) {
    const u128 p = pow10_128(k);
    // The three neighbours cover a change of digit count: for k = 3 they are 999, 1000 and 1001.
    for (u128 v : {p - 1, p, p + 1})
      EXPECT_EQ(NOLM_TEST_FORMAT("{}", v), reference_decimal(v)) << k;
  }
}

TEST(IntegerDisplay, SignWidthFillAlignmentAndZeroPadding) {
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:04}]", -5), "[-005]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+4}]", 5), "[  +5]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<4}]", 5), "[5   ]");
  // Three columns are spare and the odd one goes to the right. The sign is padded together with
  // the digits, not split from them.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:^6}]", -42), "[ -42  ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*>6}]", 42u), "[****42]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+}]", 0), "[+0]");
  // The plus flag adds a sign to non-negative values only; a negative value keeps its single
  // minus.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+}]", INT64_MIN), "[-9223372036854775808]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<05}]", 7), "[00007]");  // zeros ignore the alignment
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+06}]", static_cast<i8>(-128)), "[-00128]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:3}]", 12345), "[12345]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#}]", 12), "[12]");  // decimal has no prefix
  // The largest u128 has 39 digits, so width 42 leaves three spaces.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>42}]", ~u128(0)), "[   340282366920938463463374607431768211455]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:é^5}]", 1), "[éé1éé]");
}

TEST(IntegerRadix, EveryRadixWithAndWithoutPrefix) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x} {:X} {:o} {:b}", 0, 0, 0, 0), "0 0 0 0");
  // Zero still prints one digit after the prefix.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#x} {:#X} {:#o} {:#b}", 0, 0, 0, 0), "0x0 0x0 0o0 0b0");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#b} {:#o} {:#x}", 5, 8, 255), "0b101 0o10 0xff");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x} {:X} {:o} {:b}", 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF),
            "beef BEEF 137357 1011111011101111");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#X}", 0xABCDEFu), "0xABCDEF");
  // Negative values print their own width's two's complement, never a sign.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x} {:#x}", static_cast<i8>(-1), static_cast<i8>(-128)), "ff 0x80");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:b}", static_cast<i8>(-1)), "11111111");
  // 16 bits make five octal digits of three bits and one bit left over, hence a leading 1 and five
  // sevens.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:o}", static_cast<i16>(-1)), "177777");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", -1), "ffffffff");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:X}", static_cast<i32>(INT32_MIN)), "80000000");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", static_cast<i64>(-2)), "fffffffffffffffe");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:o}", UINT64_MAX), "1777777777777777777777");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:b}", UINT64_MAX), std::string(64, '1'));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", ~u128(0)), std::string(32, 'f'));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", i128(-1)), std::string(32, 'f'));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#b}", ~u128(0)), "0b" + std::string(128, '1'));
  // 128 bits are 42 groups of three and two bits left over, so the top digit is 3.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:o}", ~u128(0)), "3" + std::string(42, '7'));
  // The lower 64 bits are all zero and must still give sixteen digits after the leading 1.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:x}", u128(1) << 64), "10000000000000000");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:+x}", 255), "+ff");  // `+` still applies to the non-negative text
}

TEST(IntegerRadix, WidthFillAlignmentAndZeroPadding) {
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#06x}]", 255), "[0x00ff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:06x}]", 255), "[0000ff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<#06x}]", 255), "[0x00ff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#6x}]", 255), "[  0xff]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<#6x}]", 255), "[0xff  ]");
  // The `-` is a fill character here because an alignment follows it. "0o10" is four wide, so two
  // dashes go on each side.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:-^#8o}]", 8), "[--0o10--]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#010b}]", 5), "[0b00000101]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>4X}]", 0xAB), "[  AB]");
  // The prefix and digits take six columns, more than the width of 3, and nothing is cut off.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#3x}]", 0x1234), "[0x1234]");
  // Width 34 is the prefix and 32 digits: the 17 digits of 2^64 get 15 zeros in front.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:#034x}]", u128(1) << 64), "[0x00000000000000010000000000000000]");
}

TEST(IntegerDebug, DecimalOrHexadecimalByFlag) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?} {:x?} {:X?}", 255, 255, 255), "255 ff FF");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#x?} {:#X?}", 255, 255), "0xff 0xFF");
  // Plain Debug keeps the sign, while the hexadecimal Debug form switches to the two's complement
  // bits of the 8-bit value.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?} {:x?}", static_cast<i8>(-1), static_cast<i8>(-1)), "-1 ff");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", INT64_MIN), "-9223372036854775808");
  // Width and zero filling apply to the Debug form of integers, unlike the Debug form of text.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>6?}] [{:08x?}]", -12, 0xabc), "[   -12] [00000abc]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:X?}", ~u128(0)), std::string(32, 'F'));
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ~u128(0)), "340282366920938463463374607431768211455");
}

TEST(IntegerExp, ShortestFormAndPrecisionRounding) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 1200), "1.2e3");
  // Without a precision, trailing zeros leave the mantissa and survive in the exponent; with a
  // single digit left, the point goes too.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 1000), "1e3");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 0), "0e0");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 7), "7e0");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 10), "1e1");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 123456789), "1.23456789e8");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.2e}", 5), "5.00e0");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", 5), "5e0");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", 125), "1.2e2");  // half to even: down
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", 135), "1.4e2");  // half to even: up
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", 126), "1.3e2");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", 1251), "1.3e3");  // above half
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", 1249), "1.2e3");
  // 9.95 is a tie and the last kept digit, 9, is odd, so it rounds up to 10.0. That is written as
  // 1.0 with the exponent raised from 2 to 3.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", 995), "1.0e3");  // carries into a new digit
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", 95), "1e2");
  // 15 and 25 both end at 2e1, since each tie goes to the even digit 2.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", 15), "2e1");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", 25), "2e1");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.2e}", 99999), "1.00e5");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.6e}", 1234), "1.234000e3");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.3e}", 1200), "1.200e3");  // trailing zeros kept under a precision
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.12e}", 1), "1.000000000000e0");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:E}", -1500), "-1.5E3");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:+e}", 1500), "+1.5e3");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", static_cast<i8>(-128)), "-1.28e2");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", UINT64_MAX), "1.8446744073709551615e19");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", INT64_MIN), "-9.223372036854775808e18");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", UINT64_MAX), "2e19");
  // Of the 20 digits 19 are kept and the dropped one is 5, an exact tie; the last kept digit, 1,
  // is odd and goes up to 2.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.18e}", UINT64_MAX), "1.844674407370955162e19");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", 10000000000000000000ull), "1e19");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", ~u128(0)), "3.40282366920938463463374607431768211455e38");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:E}", pow10_128(32)), "1E32");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.3e}", ~u128(0)), "3.403e38");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.40e}", pow10_128(38)), "1." + std::string(40, '0') + "e38");
  // 10^38 - 1 is 38 nines, so the carry runs through the kept digits and raises the exponent from
  // 37 to 38.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1e}", pow10_128(38) - 1), "1.0e38");
  // 25 * 10^20 is 2.5e21, a tie decided by the even 2, while 3.5e21 in the next row goes up to 4.
  // All the dropped digits after the 5 are zero, and the conversion has to notice that.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", pow10_128(20) * 25), "2e21");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.0e}", pow10_128(20) * 35), "4e21");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", -static_cast<i128>(pow10_128(30) * 7)), "-7e30");
}

TEST(IntegerExp, WidthSignAndZeroPadding) {
  // "1.2e3" is five wide, so three zeros go in front; the width covers the exponent as well.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:08e}]", 1200), "[0001.2e3]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:8e}]", 1200), "[   1.2e3]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<8e}]", 1200), "[1.2e3   ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:08e}]", -1200), "[-001.2e3]");
  // With appended zeros the text goes out as parts; the padding is the same.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:10.3e}]", -5), "[  -5.000e0]");
  // The zeros stand between the sign and the first digit: "-5.000e0" is eight wide and gets two.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:010.3e}]", -5), "[-005.000e0]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:+010.3e}]", 5), "[+005.000e0]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:*^11.3e}]", 5), "[**5.000e0**]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:<+9.2E}]", 42), "[+4.20E1  ]");
  // The six characters exceed the width of 4, so no padding is added.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:4.2e}]", 42), "[4.20e1]");
  // 3 has no fraction digits of its own, so the 70 zeros are appended, more than one 64-byte block
  // of zeros can carry.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.70e}", 3), "3." + std::string(70, '0') + "e0");
}

TEST(IntegerExp, OptionsAreRestoredForTheNextArgument) {
  // Zero padding of the parts form sets fill and alignment temporarily.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:010.3e}|{:>4}]", -5, 1), "[-005.000e0|   1]");
}

// The exponential form built from the decimal digit string, rounding half to
// even on the digits.
std::string reference_exp(std::string digits, bool negative, bool plus, int precision,
                          char letter) {
  // The exponent is the digit count less one, 3 for "1200". It has to be taken before trailing
  // zeros are removed or added below, which changes the string's length but not the value's size.
  int e = static_cast<int>(digits.size()) - 1;
  // A negative precision asks for the shortest form. Trailing zeros are dropped, "1200" becoming
  // "12", but one digit is kept so that "0" stays "0".
  if (precision < 0) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  } else if (precision >= e) {
    // The digits already hold e fraction places, so the missing precision - e zeros are added: "5"
    // with precision 2 becomes "500", printed as 5.00.
    digits.append(static_cast<usize>(precision - e), '0');
  } else {
    // One digit stands before the point, so precision + 1 digits are kept. As precision is below e
    // here, at least one digit is dropped and dropped.size() - 1 below cannot wrap.
    std::string kept = digits.substr(0, static_cast<usize>(precision) + 1);
    std::string dropped = digits.substr(static_cast<usize>(precision) + 1);
    std::string half = "5" + std::string(dropped.size() - 1, '0');
    // Both strings have the same length, so comparing them as text orders them as numbers.
    int cmp = dropped.compare(half);
    // For 125 with precision 1, "12" is kept and "5" dropped: a tie, and 2 is even, so it stays.
    // For 135 the kept 3 is odd and goes up to 4.
    bool up = cmp > 0 || (cmp == 0 && (kept.back() - '0') % 2 == 1);
    if (up) {
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[static_cast<usize>(i)] == '9') kept[static_cast<usize>(i--)] = '0';
      // A negative i means that the kept digits were all nines and are now zeros. For 995 with
      // precision 1, "99" has become "00"; the inserted 1 gives "100", the last zero is removed to
      // keep two digits, and the exponent goes from 2 to 3.
      if (i < 0) {
        kept.insert(kept.begin(), '1');
        kept.pop_back();
        ++e;
      } else {
        // The loop stopped at the lowest digit that is not 9, so this increment cannot pass '9':
        // kept digits "19" are "10" by now and become "20".
        ++kept[static_cast<usize>(i)];
      }
    }
    digits = kept;
  }
  // The minus takes precedence, so plus matters for non-negative values alone.
  std::string out = negative ? "-" : plus ? "+" : "";
  out += digits[0];
  // A single digit is printed without a point, as in 7e0.
  if (digits.size() > 1) out += "." + digits.substr(1);
  return out + letter + std::to_string(e);
}

TEST(IntegerExp, RandomValuesAgainstDigitStringRounding) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Values with many trailing nines, zeros and fives make rounding carry
    // and tie often.
    u64 v = rng() >> (rng() % 64);
    // The last three digits become 500, which is an exact tie whenever three digits are dropped.
    if (i % 4 == 1) v = v / 1000 * 1000 + 500;
    // The last five digits become nines, so rounding inside them carries upwards.
    if (i % 4 == 2) v = v / 100000 * 100000 + 99999;
    // Precisions run from 0 to 23. A 64-bit value has at most 19 fraction digits, so both the
    // rounding and the zero-appending branch are reached.
    int p = static_cast<int>(rng() % 24);
    // Taken after v has been adjusted, so the reference and the formatter see the same value.
    const std::string digits = reference_decimal(static_cast<u128>(v));
    EXPECT_EQ(NOLM_TEST_FORMAT("{:.1$e}", v, p), reference_exp(digits, false, false, p, 'e'))
        << v << " " << p;
    EXPECT_EQ(NOLM_TEST_FORMAT("{:E}", v), reference_exp(digits, false, false, -1, 'E')) << v;

    const i64 s = static_cast<i64>(v);
    // A negative value is widened to 128 bits before the unsigned subtraction, so the magnitude of
    // the smallest i64, 2^63, comes out right.
    const std::string sdigits =
        reference_decimal(s < 0 ? u128(0) - static_cast<u128>(static_cast<i128>(s)) : u128(s));
    EXPECT_EQ(NOLM_TEST_FORMAT("{:+.1$e}", s, p), reference_exp(sdigits, s < 0, true, p, 'e')) << s;

    // Two 64-bit draws form one 128-bit value, and the shift of 0 to 127 spreads the results over
    // short and long numbers.
    const u128 w = (static_cast<u128>(rng()) << 64 | rng()) >> (rng() % 128);
    const std::string wdigits = reference_decimal(w);
    // Precisions go up to 41, past the 38 fraction digits that the largest u128 can have.
    const int wp = static_cast<int>(rng() % 42);
    EXPECT_EQ(NOLM_TEST_FORMAT("{:.1$e}", w, wp), reference_exp(wdigits, false, false, wp, 'e'))
        << wdigits;
    EXPECT_EQ(NOLM_TEST_FORMAT("{:e}", w), reference_exp(wdigits, false, false, -1, 'e'))
        << wdigits;
  }
}

TEST(IntegerSweep, AllSixteenBitValuesAgainstSnprintf) {
  // The counter is wider than the values under test: a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would not end.
  for (u32 i = 0; i <= 0xFFFF; ++i) {
    const u16 u = static_cast<u16>(i);
    const i16 s = static_cast<i16>(i);
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", u), with_printf("%llu", u)) << i;
    ASSERT_EQ(NOLM_TEST_FORMAT("{:x}", u), with_printf("%llx", u)) << i;
    ASSERT_EQ(NOLM_TEST_FORMAT("{:X}", u), with_printf("%llX", u)) << i;
    ASSERT_EQ(NOLM_TEST_FORMAT("{:o}", u), with_printf("%llo", u)) << i;
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", s), with_printf_signed("%lld", s)) << i;
    ASSERT_EQ(NOLM_TEST_FORMAT("{:x}", s), with_printf("%llx", u))
        << i;  // bits of the 16-bit value
    // The "0o" is added by hand because printf's own alternate octal form writes a bare leading 0.
    ASSERT_EQ(NOLM_TEST_FORMAT("{:#o}", s), "0o" + with_printf("%llo", u)) << i;
    std::string binary;
    // The empty check makes the loop run once for 0, giving "0". The lowest bit comes first, so
    // each character is inserted at the front.
    for (u32 b = u; binary.empty() || b != 0; b >>= 1) binary.insert(binary.begin(), "01"[b & 1]);
    ASSERT_EQ(NOLM_TEST_FORMAT("{:b}", s), binary) << i;
  }
}

TEST(IntegerSweep, RandomSixtyFourBitValuesAgainstSnprintf) {
  std::mt19937_64 rng(20240601);
  for (int i = 0; i < 1000000; ++i) {
    // A random shift mixes the digit counts.
    const u64 v = rng() >> (rng() % 64);
    // The shift mostly clears the top bit of v, so its complement is mostly negative. Alternating
    // the two gives both signs at many magnitudes.
    const i64 s = static_cast<i64>(i % 2 ? v : ~v);
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", v), with_printf("%llu", v)) << v;
    ASSERT_EQ(NOLM_TEST_FORMAT("{:x}", v), with_printf("%llx", v)) << v;
    ASSERT_EQ(NOLM_TEST_FORMAT("{:o}", v), with_printf("%llo", v)) << v;
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", s), with_printf_signed("%lld", s)) << s;
    // The shift of 0 to 32 places moves different bits into the 32 that the narrowing keeps.
    const i32 s32 = static_cast<i32>(s >> (i % 33));
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", s32), with_printf_signed("%lld", s32)) << s32;
  }
}

TEST(IntegerSweep, RandomHundredTwentyEightBitValuesAgainstRepeatedDivision) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 200000; ++i) {
    const u128 v = (static_cast<u128>(rng()) << 64 | rng()) >> (rng() % 128);
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", v), reference_decimal(v));
    const i128 s = static_cast<i128>(i % 2 ? v : ~v);
    ASSERT_EQ(NOLM_TEST_FORMAT("{}", s), reference_decimal(s));
    num::NumBuffer buf;
    // Runs the buffer form over the same value, so both routes are held to one reference.
    ASSERT_EQ(text(num::format_into(s, buf)), reference_decimal(s));
    // The hexadecimal form from the two 64-bit halves.
    const u64 high = static_cast<u64>(v >> 64), low = static_cast<u64>(v);
    // When the high half is not zero, the low half is printed with all 16 digits; otherwise its
    // leading zeros would be lost and the halves would join wrongly.
    const std::string hex = high != 0 ? with_printf("%llx", high) + with_printf("%016llx", low)
                                      : with_printf("%llx", low);
    ASSERT_EQ(NOLM_TEST_FORMAT("{:x}", v), hex);
  }
}

TEST(FormatInto, WritesAtTheEndOfTheBuffer) {
  num::NumBuffer buf;
  Str s = num::format_into(static_cast<i8>(-5), buf);
  EXPECT_EQ(text(s), "-5");
  // The text is placed against the end of the 40-byte buffer, so two characters begin at offset
  // 38.
  EXPECT_EQ(s.ptr, buf.bytes + 38);
  // The returned Str points into buf, and the next call with the same buffer overwrites it, so
  // each row reads its text before the next conversion.
  EXPECT_EQ(text(num::format_into(0u, buf)), "0");
  EXPECT_EQ(text(num::format_into(static_cast<u8>(255), buf)), "255");
  EXPECT_EQ(text(num::format_into(static_cast<i8>(-128), buf)), "-128");
  EXPECT_EQ(text(num::format_into(static_cast<i16>(INT16_MIN), buf)), "-32768");
  EXPECT_EQ(text(num::format_into(static_cast<u16>(65535), buf)), "65535");
  EXPECT_EQ(text(num::format_into(INT32_MIN, buf)), "-2147483648");
  EXPECT_EQ(text(num::format_into(UINT32_MAX, buf)), "4294967295");
  EXPECT_EQ(text(num::format_into(INT64_MIN, buf)), "-9223372036854775808");
  EXPECT_EQ(text(num::format_into(UINT64_MAX, buf)), "18446744073709551615");
  EXPECT_EQ(text(num::format_into(static_cast<usize>(1000), buf)), "1000");
  const u128 u128_max = ~u128(0);
  const i128 i128_min = -static_cast<i128>(u128_max >> 1) - 1;
  s = num::format_into(i128_min, buf);
  EXPECT_EQ(text(s), "-170141183460469231731687303715884105728");
  EXPECT_EQ(s.ptr, buf.bytes);  // 39 digits and the sign fill all 40 bytes
  EXPECT_EQ(text(num::format_into(u128_max, buf)), "340282366920938463463374607431768211455");
  EXPECT_EQ(text(num::format_into(pow10_128(16), buf)), "10000000000000000");
  EXPECT_EQ(text(num::format_into(pow10_128(32), buf)), "100000000000000000000000000000000");
}

TEST(FormatInto, RandomValuesAgainstSnprintf) {
  std::mt19937_64 rng(5);
  num::NumBuffer buf;
  for (int i = 0; i < 100000; ++i) {
    const u64 v = rng() >> (rng() % 64);
    ASSERT_EQ(text(num::format_into(v, buf)), with_printf("%llu", v));
    // The complement on even passes supplies the negative values, since the shifted v is mostly
    // positive as an i64.
    const i64 s = static_cast<i64>(i % 2 ? v : ~v);
    ASSERT_EQ(text(num::format_into(s, buf)), with_printf_signed("%lld", s));
    const i32 s32 = static_cast<i32>(s);
    ASSERT_EQ(text(num::format_into(s32, buf)), with_printf_signed("%lld", s32));
  }
}

TEST(IntegerFormatting, DecimalMakesTheWritesOfPadIntegral) {
  // The sign goes out with write_char, the digits with one write_str; `#`
  // adds the (empty) prefix write of the decimal form.
  struct Case {
    std::vector<std::string> calls;
    // Counts the writes made through write_char; those also appear in calls, as the "-" of -1234
    // shows below.
    usize chars;
  };
  // Runs one record against a new writer, so calls and counts from an earlier case do not add up
  // with the next one.
  auto calls = [](const fmt::Arguments& a) {
    nolm_test::StringWriter w;
    EXPECT_TRUE(fmt::write(fmt::as_write(w), a).is_ok());
    return Case{w.calls, w.chars};
  };
  Case c = calls(NOLM_FORMAT_ARGS("{}", 1234u));
  // A non-negative value without flags has no sign write, which leaves a single call with the
  // digits.
  EXPECT_EQ(c.calls, std::vector<std::string>({"1234"}));
  EXPECT_EQ(c.chars, 0u);
  c = calls(NOLM_FORMAT_ARGS("{}", -1234));
  EXPECT_EQ(c.calls, std::vector<std::string>({"-", "1234"}));
  EXPECT_EQ(c.chars, 1u);
  c = calls(NOLM_FORMAT_ARGS("{:+}", 7));
  EXPECT_EQ(c.calls, std::vector<std::string>({"+", "7"}));
  c = calls(NOLM_FORMAT_ARGS("{:#}", 7));
  EXPECT_EQ(c.calls, std::vector<std::string>({"", "7"}));
  c = calls(NOLM_FORMAT_ARGS("{:3}", ~u128(0)));
  // The 39 digits exceed the width of 3, so there is no padding write.
  EXPECT_EQ(c.calls, std::vector<std::string>({"340282366920938463463374607431768211455"}));
  c = calls(NOLM_FORMAT_ARGS("{:3}", 7));
  // Padding is one write per fill character, and the digits follow in a single write.
  EXPECT_EQ(c.calls, std::vector<std::string>({" ", " ", "7"}));
}

TEST(IntegerFormatting, WriterFailuresArePassedBack) {
  // Each form fails if any of its writes fails, and succeeds once all of
  // them do: "+" and "12"; "0x" and "c"; "-" and "1.2e1"; "-", "1.2", the
  // zeros and "e1".
  auto fails_until = [](int writes, auto&& format) {
    // The budget n runs up to the full number of writes. Errors are expected for each smaller n
    // and success at n == writes, which pins the exact write count as well as the passing back of
    // errors.
    for (int n = 0; n <= writes; ++n) {
      nolm_test::FailingWriter w(n);
      EXPECT_EQ(format(w).is_err(), n < writes) << n;
    }
  };
  fails_until(2, [](nolm_test::FailingWriter& w) {
    return fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:+}", 12));
  });
  fails_until(2, [](nolm_test::FailingWriter& w) {
    return fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:#x}", 12));
  });
  fails_until(2, [](nolm_test::FailingWriter& w) {
    return fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:e}", -12));
  });
  // -12 with four fraction digits is "-1.2000e1", and the three added zeros go out in one write,
  // making four in total.
  fails_until(4, [](nolm_test::FailingWriter& w) {
    return fmt::write(fmt::as_write(w), NOLM_FORMAT_ARGS("{:.4e}", -12));
  });
}

}  // namespace
