// Turning what a caller names an endpoint by into socket addresses.
//
// `to_socket_addrs(x)` gives the addresses `x` stands for, as `SocketAddrs`
// (one address kept inline, or a list):
//
//   SocketAddr, SocketAddrV4, SocketAddrV6      that address
//   (IpAddr / Ipv4Addr / Ipv6Addr, port)        that address and port
//   "host:port" text (Str or String)            the address itself when the
//       text is one; otherwise split at the last ':' ("invalid socket
//       address" without one), the port a decimal u16 with an optional '+'
//       ("invalid port value" otherwise), and the host looked up
//   (text, port)                                 the address when the text is
//       an IP address, otherwise the host looked up
//   Slice<const SocketAddr>                      those addresses
//
// `lookup_host(host, port)` resolves through getaddrinfo (see
// sys/net/connection/socket/lookup.h for its errors) and collects every
// IPv4 and IPv6 answer with `port`.
//
// `each_addr(x, f)` is how the connecting and binding operations use a
// list: `f` is tried on each address in turn and the first success is the
// result; if all fail, the last failure is. A name with no addresses is
// the error "could not resolve to any addresses" (InvalidInput).
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/net/ip_addr.h"
#include "core/src/net/socket_addr.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "std/src/io/error.h"

namespace nolm::std::net {

using core::net::IpAddr;
using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::SocketAddr;
using core::net::SocketAddrV4;
using core::net::SocketAddrV6;

inline constexpr io::SimpleMessage NO_ADDRESSES = {"could not resolve to any addresses",
                                                   io::ErrorKind::InvalidInput};

// A sequence of socket addresses, consumed from the front with `next()`.
class SocketAddrs {
 public:
  SocketAddrs() = default;
  explicit SocketAddrs(const SocketAddr& one) : one_(one), single_(true) {}
  explicit SocketAddrs(::nolm::alloc::vec::Vec<SocketAddr> list)
      : list_(static_cast<::nolm::alloc::vec::Vec<SocketAddr>&&>(list)) {}

  Option<SocketAddr> next() {
    Slice<const SocketAddr> rest = as_slice();
    if (rest.len == 0) return None;
    ++pos_;
    return rest.ptr[0];
  }
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<SocketAddrs>(this); }
  ::nolm::core::iter::End end() const { return {}; }
  // The addresses not yet taken.
  Slice<const SocketAddr> as_slice() const {
    if (single_) return Slice<const SocketAddr>(&one_, pos_ == 0 ? 1 : 0);
    return Slice<const SocketAddr>(list_.data() + pos_, list_.len() - pos_);
  }
  usize len() const { return as_slice().len; }
  bool is_empty() const { return len() == 0; }

 private:
  ::nolm::alloc::vec::Vec<SocketAddr> list_;
  SocketAddr one_;
  bool single_ = false;
  usize pos_ = 0;
};

NOLM_API io::Result<::nolm::alloc::vec::Vec<SocketAddr>> lookup_host(Str host, u16 port);

inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddr& a) {
  return Ok(SocketAddrs(a));
}
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV4& a) {
  return Ok(SocketAddrs(SocketAddr(a)));
}
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV6& a) {
  return Ok(SocketAddrs(SocketAddr(a)));
}
inline io::Result<SocketAddrs> to_socket_addrs(const ::std::pair<IpAddr, u16>& a) {
  return Ok(SocketAddrs(SocketAddr(a.first, a.second)));
}
inline io::Result<SocketAddrs> to_socket_addrs(const ::std::pair<Ipv4Addr, u16>& a) {
  return Ok(SocketAddrs(SocketAddr(SocketAddrV4(a.first, a.second))));
}
inline io::Result<SocketAddrs> to_socket_addrs(const ::std::pair<Ipv6Addr, u16>& a) {
  return Ok(SocketAddrs(SocketAddr(SocketAddrV6(a.first, a.second))));
}
NOLM_API io::Result<SocketAddrs> to_socket_addrs(Str text);
NOLM_API io::Result<SocketAddrs> to_socket_addrs(const ::std::pair<Str, u16>& host_port);
inline io::Result<SocketAddrs> to_socket_addrs(const ::nolm::alloc::string::String& text) {
  return to_socket_addrs(text.as_str());
}
inline io::Result<SocketAddrs> to_socket_addrs(
    const ::std::pair<::nolm::alloc::string::String, u16>& host_port) {
  return to_socket_addrs(::std::pair<Str, u16>(host_port.first.as_str(), host_port.second));
}
NOLM_API io::Result<SocketAddrs> to_socket_addrs(Slice<const SocketAddr> addrs);
template <usize N>
io::Result<SocketAddrs> to_socket_addrs(const char (&text)[N]) {
  return to_socket_addrs(Str(text));
}

// The addresses can be named by `A`.
template <class A>
concept ToSocketAddrs = requires(const A& a) {
  { to_socket_addrs(a) } -> ::std::same_as<io::Result<SocketAddrs>>;
};

// Tries `f(SocketAddr)` (an io::Result) on each address of `addr`.
template <ToSocketAddrs A, class F>
auto each_addr(const A& addr, F&& f) -> ::std::invoke_result_t<F&, const SocketAddr&> {
  io::Result<SocketAddrs> resolved = to_socket_addrs(addr);
  if (resolved.is_err()) return Err(static_cast<io::Result<SocketAddrs>&&>(resolved).error());
  SocketAddrs& addrs = resolved.value();
  Option<io::Error> last;
  for (Option<SocketAddr> a = addrs.next(); a.is_some(); a = addrs.next()) {
    auto r = f(static_cast<const SocketAddr&>(*a));
    if (r.is_ok()) return r;
    last = static_cast<decltype(r)&&>(r).error();
  }
  if (last.is_some()) return Err(*static_cast<Option<io::Error>&&>(last));
  return Err(io::Error::const_error(NO_ADDRESSES));
}

}  // namespace nolm::std::net
