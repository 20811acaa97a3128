// Socket addresses as the kernel sees them: `sockaddr_in` and
// `sockaddr_in6` records.
//
// `SocketAddrCRepr` holds either record; `socket_addr_to_c` fills it and
// gives its length (16 or 28), ports in network byte order.
// `socket_addr_from_c` reads a record that a call (getsockname,
// getpeername, accept, recvfrom, getaddrinfo) filled in, with the length
// the call reported: the IP families become a `SocketAddr` (a length too
// short for the family's record is a broken promise of that call and
// panics), any other family is the error "invalid argument".
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "core/src/api.h"
#include "core/src/net/socket_addr.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::net::socket_addr {

using core::net::SocketAddr;

union SocketAddrCRepr {
  ::sockaddr_in v4;
  ::sockaddr_in6 v6;

  const ::sockaddr* as_ptr() const { return reinterpret_cast<const ::sockaddr*>(this); }
};
static_assert(sizeof(SocketAddrCRepr) == 28);

struct CSocketAddr {
  SocketAddrCRepr repr;
  ::socklen_t len;

  const ::sockaddr* as_ptr() const { return repr.as_ptr(); }
};

NOLM_API CSocketAddr socket_addr_to_c(const SocketAddr& addr);

NOLM_API io::Result<SocketAddr> socket_addr_from_c(const ::sockaddr_storage* storage, usize len);

}  // namespace nolm::std::sys::net::socket_addr

namespace nolm::std::sys::net {
using socket_addr::CSocketAddr;
using socket_addr::socket_addr_from_c;
using socket_addr::socket_addr_to_c;
using socket_addr::SocketAddrCRepr;
}  // namespace nolm::std::sys::net
