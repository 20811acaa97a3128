// Text forms of socket addresses (described in socket_addr.h).
#include "core/src/net/socket_addr.h"

#include "core/src/fmt/builtins.h"
#include "core/src/net/internal.h"

namespace nolm::core::net {

namespace internal {
// Gets its panic by unwrapping a failed `fmt` result; control does not come back.
void buffer_overflow_panic() {
  result::Result<Unit, fmt::Error> failed = Err(fmt::Error{});
  static_cast<result::Result<Unit, fmt::Error>&&>(failed).unwrap();
  __builtin_unreachable();
}
}  // namespace internal

namespace socket_addr {

namespace {

// Decimal digits of `v` without leading zeros; returns the end.
inline char* put_decimal(char* out, u32 v) {
  // Ten digits hold the largest u32, 4294967295.
  char tmp[10];
  usize n = 0;
  // The body runs at least once so that 0 gives "0"; digits come out lowest first, hence the
  // reversed copy after it.
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n != 0) *out++ = tmp[--n];
  return out;
}

}  // namespace

fmt::Result display_socket_addr_v4(const SocketAddrV4& a, fmt::Formatter& f) {
  if (!internal::wants_padding(f)) {
    char buf[SOCKET_V4_TEXT_MAX];
    char* p = buf + ip_addr::render_ipv4(a.ip(), buf);
    *p++ = ':';
    p = put_decimal(p, a.port());
    return f.write_str(Str(buf, usize(p - buf)));
  }
  // The function hands itself over as the renderer, which needs a callback formatter that wants no
  // padding, so that the branch above is taken.
  return internal::pad_through_buffer<SOCKET_V4_TEXT_MAX>(f, a, &display_socket_addr_v4);
}

fmt::Result display_socket_addr_v6(const SocketAddrV6& a, fmt::Formatter& f) {
  if (!internal::wants_padding(f)) {
    // Worst case: '[' 1, address 39, '%' 1, scope 10, "]:" 2, port 5, which makes 58.
    char buf[SOCKET_V6_TEXT_MAX];
    char* p = buf;
    *p++ = '[';
    p += ip_addr::render_ipv6(a.ip(), p);
    if (a.scope_id() != 0) {
      *p++ = '%';
      p = put_decimal(p, a.scope_id());
    }
    *p++ = ']';
    *p++ = ':';
    p = put_decimal(p, a.port());
    return f.write_str(Str(buf, usize(p - buf)));
  }
  return internal::pad_through_buffer<SOCKET_V6_TEXT_MAX>(f, a, &display_socket_addr_v6);
}

}  // namespace socket_addr
}  // namespace nolm::core::net
