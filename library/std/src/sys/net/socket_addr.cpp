/*
 * Converts socket addresses to C records and back, swapping ports between host and network order
 * and copying address octets unchanged.
 */
#include "std/src/sys/net/socket_addr.h"

#include <arpa/inet.h>

#include "core/src/panicking.h"

namespace nolm::std::sys::net::socket_addr {

using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::SocketAddrV4;
using core::net::SocketAddrV6;

CSocketAddr socket_addr_to_c(const SocketAddr& addr) {
  CSocketAddr c;
  // Clears the whole union, so padding and the bytes beyond a shorter IPv4 record are zero rather
  // than unset.
  __builtin_memset(&c.repr, 0, sizeof c.repr);
  if (addr.is_ipv4()) {
    const SocketAddrV4& a = addr.v4();
    c.repr.v4.sin_family = AF_INET;
    c.repr.v4.sin_port = htons(a.port());
    __builtin_memcpy(&c.repr.v4.sin_addr, a.ip().octets(), 4);
    c.len = sizeof(::sockaddr_in);
  } else {
    const SocketAddrV6& a = addr.v6();
    c.repr.v6.sin6_family = AF_INET6;
    c.repr.v6.sin6_port = htons(a.port());
    // Flow info is stored without a byte swap, and socket_addr_from_c reads it the same way, so a
    // round trip keeps its value.
    c.repr.v6.sin6_flowinfo = a.flowinfo();
    __builtin_memcpy(&c.repr.v6.sin6_addr, a.ip().octets(), 16);
    c.repr.v6.sin6_scope_id = a.scope_id();
    c.len = sizeof(::sockaddr_in6);
  }
  return c;
}

io::Result<SocketAddr> socket_addr_from_c(const ::sockaddr_storage* storage, usize len) {
  // The family is read before len is looked at, so storage must hold a readable family even when
  // len is short.
  switch (storage->ss_family) {
    case AF_INET: {
      // Only a short length panics. A larger one, such as 28 for an IPv4 record, passes and the
      // excess is ignored.
      if (len < sizeof(::sockaddr_in)) {
        core::panicking::panic("assertion failed: len >= size_of::<c::sockaddr_in>()");
      }
      const auto* in = reinterpret_cast<const ::sockaddr_in*>(storage);
      u8 o[4];
      __builtin_memcpy(o, &in->sin_addr, 4);
      return Ok(SocketAddr(SocketAddrV4(Ipv4Addr(o), ntohs(in->sin_port))));
    }
    case AF_INET6: {
      if (len < sizeof(::sockaddr_in6)) {
        core::panicking::panic("assertion failed: len >= size_of::<c::sockaddr_in6>()");
      }
      const auto* in6 = reinterpret_cast<const ::sockaddr_in6*>(storage);
      u8 o[16];
      __builtin_memcpy(o, &in6->sin6_addr, 16);
      return Ok(SocketAddr(SocketAddrV6(Ipv6Addr(o), ntohs(in6->sin6_port), in6->sin6_flowinfo,
                                        in6->sin6_scope_id)));
    }
    default:
      return Err(io::Error::const_error(io::error::INVALID_ARGUMENT));
  }
}

}  // namespace nolm::std::sys::net::socket_addr
