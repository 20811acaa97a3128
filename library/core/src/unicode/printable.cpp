#include "core/src/unicode/printable.h"

#include "core/src/unicode/tables.h"

namespace nolm::core::unicode::printable {

namespace {

// `x` is the low 16 bits of a code point of the plane the tables describe.
// Singletons first: the upper-byte list (upper byte, count) walks the
// lower-byte list in step; then the run lengths, printable first, each one
// byte below 0x80 or two (0x80 | high 7 bits, low 8 bits).
template <usize U, usize L, usize N>
bool check(u16 x, const u8 (&upper)[U][2], const u8 (&lower)[L], const u8 (&runs)[N]) {
  const u8 x_upper = static_cast<u8>(x >> 8);
  const u8 x_lower = static_cast<u8>(x & 0xFF);
  usize lower_start = 0;
  for (usize i = 0; i < U; ++i) {
    const u8 upper_byte = upper[i][0];
    const usize lower_end = lower_start + upper[i][1];
    if (upper_byte == x_upper) {
      for (usize k = lower_start; k < lower_end; ++k) {
        if (lower[k] == x_lower) return false;
      }
    } else if (upper_byte > x_upper) {
      break;
    }
    lower_start = lower_end;
  }

  i32 rest = x;
  bool current = true;
  for (usize i = 0; i < N;) {
    const u8 b = runs[i++];
    const i32 len = (b & 0x80) ? ((b & 0x7F) << 8) | runs[i++] : b;
    rest -= len;
    if (rest < 0) break;
    current = !current;
  }
  return current;
}

}  // namespace

bool is_printable(char32_t c) {
  const u32 cp = static_cast<u32>(c);
  if (cp < 0x20) return false;
  if (cp < 0x7F) return true;
  if (cp < 0x10000) {
    return check(static_cast<u16>(cp), PLANE0_SINGLETON_UPPER, PLANE0_SINGLETON_LOWER, PLANE0_RUNS);
  }
  if (cp < 0x20000) {
    return check(static_cast<u16>(cp), PLANE1_SINGLETON_UPPER, PLANE1_SINGLETON_LOWER, PLANE1_RUNS);
  }
  if (cp > 0x10FFFF) return false;
  for (const auto& range : UNPRINTABLE_ABOVE_PLANE1) {
    if (cp >= range[0] && cp <= range[1]) return false;
  }
  return true;
}

}  // namespace nolm::core::unicode::printable
