/*
 * Opens and binds a datagram socket for one already resolved address, and renders such a socket
 * for Debug output.
 */
#include "std/src/net/udp.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "std/src/sys/net/socket_addr.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::net {

io::Result<UdpSocket> UdpSocket::bind_addr(const SocketAddr& addr) {
  Socket s = NOLM_TRY(Socket::new_(addr, SOCK_DGRAM));
  sys::net::CSocketAddr c = sys::net::socket_addr_to_c(addr);
  // An early return here drops `s`, which closes the descriptor, so a failed bind leaves no socket
  // open.
  NOLM_TRY(sys::pal::unix::cvt(::bind(s.as_raw_fd(), c.as_ptr(), c.len)));
  return Ok(UdpSocket(static_cast<Socket&&>(s)));
}

core::fmt::Result debug_udp_socket(const UdpSocket& s, core::fmt::Formatter& f) {
  core::fmt::DebugStruct d = f.debug_struct("UdpSocket");
  io::Result<SocketAddr> addr = s.local_addr();
  if (addr.is_ok()) d.field("addr", addr.value());
  i32 fd = s.as_raw_fd();
  d.field("fd", fd);
  return d.finish();
}

}  // namespace nolm::std::net
