#include "core/src/fmt/num.h"

namespace nolm::core::fmt::num {

namespace {

constexpr char DEC_DIGITS_LUT[201] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `n` ending at `end`; returns the first.
inline char* write_dec_u64(u64 n, char* end) {
  char* p = end;
  while (n >= 100) {
    u64 r = n % 100;
    n /= 100;
    p -= 2;
    p[0] = DEC_DIGITS_LUT[2 * r];
    p[1] = DEC_DIGITS_LUT[2 * r + 1];
  }
  if (n >= 10) {
    p -= 2;
    p[0] = DEC_DIGITS_LUT[2 * n];
    p[1] = DEC_DIGITS_LUT[2 * n + 1];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  return p;
}

}  // namespace

Result fmt_u64(u64 magnitude, bool is_nonnegative, Formatter& f) {
  char buf[20];
  char* start = write_dec_u64(magnitude, buf + sizeof buf);
  return f.pad_integral(is_nonnegative, "", Str(start, static_cast<usize>(buf + sizeof buf - start)));
}

Result fmt_u128(u128 magnitude, bool is_nonnegative, Formatter& f) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  // Peel 19-digit blocks while the value does not fit in 64 bits.
  constexpr u64 BLOCK = 10000000000000000000ull;  // 10^19
  while (magnitude > static_cast<u128>(~u64(0))) {
    u64 low = static_cast<u64>(magnitude % BLOCK);
    magnitude /= BLOCK;
    char* q = write_dec_u64(low, p);
    while (p - q < 19) *--q = '0';
    p = q;
  }
  p = write_dec_u64(static_cast<u64>(magnitude), p);
  return f.pad_integral(is_nonnegative, "", Str(p, static_cast<usize>(end - p)));
}

namespace {
struct RadixInfo {
  unsigned shift;
  const char* digits;
  Str prefix;
};
inline RadixInfo info(Radix r) {
  switch (r) {
    case Radix::Binary:
      return {1, "01", "0b"};
    case Radix::Octal:
      return {3, "01234567", "0o"};
    case Radix::LowerHex:
      return {4, "0123456789abcdef", "0x"};
    default:
      return {4, "0123456789ABCDEF", "0x"};
  }
}
}  // namespace

Result fmt_radix_u64(u64 bits, Radix radix, Formatter& f) {
  RadixInfo ri = info(radix);
  char buf[64];
  char* end = buf + sizeof buf;
  char* p = end;
  const u64 mask = (u64(1) << ri.shift) - 1;
  do {
    *--p = ri.digits[bits & mask];
    bits >>= ri.shift;
  } while (bits != 0);
  return f.pad_integral(true, ri.prefix, Str(p, static_cast<usize>(end - p)));
}

Result fmt_radix_u128(u128 bits, Radix radix, Formatter& f) {
  RadixInfo ri = info(radix);
  char buf[128];
  char* end = buf + sizeof buf;
  char* p = end;
  const u128 mask = (u128(1) << ri.shift) - 1;
  do {
    *--p = ri.digits[static_cast<usize>(bits & mask)];
    bits >>= ri.shift;
  } while (bits != 0);
  return f.pad_integral(true, ri.prefix, Str(p, static_cast<usize>(end - p)));
}

}  // namespace nolm::core::fmt::num
