/*
 * Measures and renders pre-rendered number pieces into a caller's buffer. Formatted::write puts
 * the sign first, then hands each part the space still free, and Part::write checks that space
 * against the same Part::len that measuring uses. On None, the sign and earlier parts may already
 * be in the buffer.
 */
#include "core/src/fmt/formatted.h"

namespace nolm::core::num::fmt {

usize Part::len() const {
  switch (kind) {
    case Zeros:
      return word0;
    case Number:
      return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    default:
      return word1;
  }
}

Option<usize> Part::write(u8* out, usize cap) const {
  usize n = len();
  if (cap < n) return None;
  switch (kind) {
    case Zeros:
      for (usize i = 0; i < n; ++i) out[i] = '0';
      break;
    case Number: {
      u16 v = value;
      // Fills from the right: 305 stores '5', '0', then '3'.
      for (usize i = n; i > 0; --i) {
        out[i - 1] = static_cast<u8>('0' + v % 10);
        v /= 10;
      }
      break;
    }
    default:
      __builtin_memcpy(out, bytes_ptr(), n);
      break;
  }
  return n;
}

usize Formatted::len() const {
  usize n = sign.len;
  for (usize i = 0; i < parts_len; ++i) n += parts[i].len();
  return n;
}

Option<usize> Formatted::write(u8* out, usize cap) const {
  if (cap < sign.len) return None;
  __builtin_memcpy(out, sign.ptr, sign.len);
  usize written = sign.len;
  for (usize i = 0; i < parts_len; ++i) {
    Option<usize> n = parts[i].write(out + written, cap - written);
    if (n.is_none()) return None;
    written += *n;
  }
  return written;
}

}  // namespace nolm::core::num::fmt
