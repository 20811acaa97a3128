/*
 * Turns text, host and port pairs, and address slices into `SocketAddrs`, parsing text as a
 * literal address before trying a lookup. Names pass through `resolve` to `lookup_host`, which
 * collects the resolver's answers into a vector. Parse and lookup failures return early as errors.
 */
#include "std/src/net/socket_addr.h"

#include "core/src/num/int_parse.h"
#include "std/src/sys/net/connection/socket/lookup.h"

namespace nolm::std::net {

namespace {

io::Result<SocketAddrs> resolve(Str host, u16 port) {
  ::nolm::alloc::vec::Vec<SocketAddr> list = NOLM_TRY(lookup_host(host, port));
  return Ok(SocketAddrs(static_cast<::nolm::alloc::vec::Vec<SocketAddr>&&>(list)));
}

}  // namespace

io::Result<::nolm::alloc::vec::Vec<SocketAddr>> lookup_host(Str host, u16 port) {
  sys::net::LookupHost found =
      NOLM_TRY(sys::net::LookupHost::resolve(Slice<const u8>(host.bytes(), host.len), port));
  ::nolm::alloc::vec::Vec<SocketAddr> list;
  // Keeps the resolver's order, which is the order `each_addr` later tries.
  for (Option<SocketAddr> a = found.next(); a.is_some(); a = found.next()) list.push(*a);
  return Ok(static_cast<::nolm::alloc::vec::Vec<SocketAddr>&&>(list));
}

io::Result<SocketAddrs> to_socket_addrs(Str text) {
  // Parsing first keeps "[::1]:80" whole; the split below would hand the bracketed host to the
  // lookup.
  auto direct = SocketAddr::from_str(text);
  if (direct.is_ok()) return Ok(SocketAddrs(direct.value()));

  // `text.len` means no colon was found, since a real index is smaller. "localhost:80" has length
  // 12 and its colon at 9, so the port slice starts at 10 with length 2.
  usize colon = text.len;
  for (usize i = text.len; i > 0; --i) {
    if (text.ptr[i - 1] == ':') {
      colon = i - 1;
      break;
    }
  }
  if (colon == text.len) return Err(io::Error::const_error(io::error::INVALID_SOCKET_ADDRESS));
  auto port = core::num::from_str<u16>(text.slice_unchecked(colon + 1, text.len - colon - 1));
  if (port.is_err()) return Err(io::Error::const_error(io::error::INVALID_PORT_VALUE));
  return resolve(text.slice_unchecked(0, colon), port.value());
}

io::Result<SocketAddrs> to_socket_addrs(const ::std::pair<Str, u16>& host_port) {
  auto ip = IpAddr::from_str(host_port.first);
  if (ip.is_ok()) return Ok(SocketAddrs(SocketAddr(ip.value(), host_port.second)));
  return resolve(host_port.first, host_port.second);
}

io::Result<SocketAddrs> to_socket_addrs(Slice<const SocketAddr> addrs) {
  return Ok(SocketAddrs(::nolm::alloc::vec::Vec<SocketAddr>::from(addrs)));
}

}  // namespace nolm::std::net
