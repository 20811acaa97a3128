// Text forms of IP addresses (described in ip_addr.h).
#include "core/src/net/ip_addr.h"

#include "core/src/net/display_buffer.h"
#include "core/src/net/internal.h"

namespace nolm::core::net::ip_addr {

namespace {

// Decimal digits of 0..=255 without leading zeros.
inline char* put_octet(char* out, u8 v) {
  if (v >= 100) {
    *out++ = char('0' + v / 100);
    // The tens digit is written here even when it is zero, because a hundreds digit came before
    // it: 105 leaves 5 and gives "105", not "15".
    v %= 100;
    *out++ = char('0' + v / 10);
    *out++ = char('0' + v % 10);
  } else if (v >= 10) {
    *out++ = char('0' + v / 10);
    *out++ = char('0' + v % 10);
  } else {
    *out++ = char('0' + v);
  }
  return out;
}

// Lower-case hex digits of a group without leading zeros ("0" for zero).
inline char* put_group(char* out, u16 v) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Each test looks at the whole value rather than its own digit, so zeros inside the number
  // survive: 0x0a05 skips the first test and gives "a05".
  if (v >= 0x1000) *out++ = HEX[v >> 12];
  if (v >= 0x100) *out++ = HEX[(v >> 8) & 0xf];
  if (v >= 0x10) *out++ = HEX[(v >> 4) & 0xf];
  *out++ = HEX[v & 0xf];
  return out;
}

inline char* put_ipv4(char* out, const u8 (&o)[4]) {
  out = put_octet(out, o[0]);
  *out++ = '.';
  out = put_octet(out, o[1]);
  *out++ = '.';
  out = put_octet(out, o[2]);
  *out++ = '.';
  return put_octet(out, o[3]);
}

}  // namespace

usize render_ipv4(const Ipv4Addr& a, char* out) {
  return usize(put_ipv4(out, a.octets()) - out);
}

usize render_ipv6(const Ipv6Addr& a, char* out) {
  char* p = out;
  if (a.is_ipv4_mapped()) {
    __builtin_memcpy(p, "::ffff:", 7);
    const u8(&o)[16] = a.octets();
    const u8 tail[4] = {o[12], o[13], o[14], o[15]};
    return usize(put_ipv4(p + 7, tail) - out);
  }
  u16 g[8];
  for (usize i = 0; i < 8; ++i) g[i] = a.segment(i);

  // The longest run of zero groups; a later run wins only when strictly
  // longer, so of equal runs the leftmost is compressed.
  usize best_start = 0, best_len = 0;
  for (usize i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    usize start = i;
    while (i < 8 && g[i] == 0) ++i;
    if (i - start > best_len) {
      best_start = start;
      best_len = i - start;
    }
  }

  // A lone zero group stays "0". For 1:0:0:2:0:0:0:3 the scan ends with start 4 and length 3,
  // giving "1:0:0:2::3".
  if (best_len >= 2) {
    for (usize i = 0; i < best_start; ++i) {
      if (i > 0) *p++ = ':';
      p = put_group(p, g[i]);
    }
    *p++ = ':';
    *p++ = ':';
    for (usize i = best_start + best_len; i < 8; ++i) {
      // No separator before the first group after the run, since "::" already ends in a colon.
      // With all groups zero both loops are empty and the text is "::".
      if (i > best_start + best_len) *p++ = ':';
      p = put_group(p, g[i]);
    }
  } else {
    for (usize i = 0; i < 8; ++i) {
      if (i > 0) *p++ = ':';
      p = put_group(p, g[i]);
    }
  }
  return usize(p - out);
}

fmt::Result display_ipv4(const Ipv4Addr& a, fmt::Formatter& f) {
  if (!internal::wants_padding(f)) {
    char buf[IPV4_TEXT_MAX];
    return f.write_str(Str(buf, render_ipv4(a, buf)));
  }
  // Calls back into this function with a formatter over the buffer, which has to take the direct
  // branch above.
  return internal::pad_through_buffer<IPV4_TEXT_MAX>(f, a, &display_ipv4);
}

fmt::Result display_ipv6(const Ipv6Addr& a, fmt::Formatter& f) {
  if (!internal::wants_padding(f)) {
    // Eight four-digit groups and seven colons fill it exactly; the mapped form needs at most 7 +
    // 15 = 22.
    char buf[IPV6_TEXT_MAX];
    return f.write_str(Str(buf, render_ipv6(a, buf)));
  }
  return internal::pad_through_buffer<IPV6_TEXT_MAX>(f, a, &display_ipv6);
}

}  // namespace nolm::core::net::ip_addr
