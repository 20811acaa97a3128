/*
 * Opens, accepts and prints TCP sockets. Connecting and binding hold a local `Socket` and move it
 * into the returned object only once every step has succeeded, so an early return from `NOLM_TRY`
 * closes the descriptor. The debug functions query the live socket for its addresses.
 */
#include "std/src/net/tcp.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "std/src/sys/net/socket_addr.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::net {

io::Result<TcpStream> TcpStream::connect_addr(const SocketAddr& addr) {
  Socket s = NOLM_TRY(Socket::new_(addr, SOCK_STREAM));
  NOLM_TRY(s.connect(addr));
  return Ok(TcpStream(static_cast<Socket&&>(s)));
}

io::Result<TcpStream> TcpStream::connect_timeout(const SocketAddr& addr, Duration timeout) {
  Socket s = NOLM_TRY(Socket::new_(addr, SOCK_STREAM));
  NOLM_TRY(s.connect_timeout(addr, timeout));
  return Ok(TcpStream(static_cast<Socket&&>(s)));
}

io::Result<TcpListener> TcpListener::bind_addr(const SocketAddr& addr) {
  Socket s = NOLM_TRY(Socket::new_(addr, SOCK_STREAM));
  // Must come before `bind`, which consults the option; without it, a restarted listener can be
  // refused its port while old connections sit in TIME_WAIT.
  NOLM_TRY(sys::net::connection::socket::setsockopt<int>(s, SOL_SOCKET, SO_REUSEADDR, 1));
  sys::net::CSocketAddr c = sys::net::socket_addr_to_c(addr);
  // With port 0 the kernel picks a free port here, and `local_addr` reports it.
  NOLM_TRY(sys::pal::unix::cvt(::bind(s.as_raw_fd(), c.as_ptr(), c.len)));
  NOLM_TRY(sys::pal::unix::cvt(::listen(s.as_raw_fd(), 128)));
  return Ok(TcpListener(static_cast<Socket&&>(s)));
}

io::Result<::std::pair<TcpStream, SocketAddr>> TcpListener::accept() const {
  ::sockaddr_storage storage;
  __builtin_memset(&storage, 0, sizeof storage);
  ::socklen_t len = sizeof storage;
  // `len` goes in as the buffer's capacity and comes back as the size of the peer's address, which
  // the conversion below needs.
  Socket s = NOLM_TRY(sock_.accept(reinterpret_cast<::sockaddr*>(&storage), &len));
  // On failure `s` is dropped here, closing the new descriptor.
  SocketAddr peer = NOLM_TRY(sys::net::socket_addr_from_c(&storage, len));
  return Ok(::std::pair<TcpStream, SocketAddr>(TcpStream(static_cast<Socket&&>(s)), peer));
}

core::fmt::Result debug_tcp_stream(const TcpStream& s, core::fmt::Formatter& f) {
  core::fmt::DebugStruct d = f.debug_struct("TcpStream");
  io::Result<SocketAddr> addr = s.local_addr();
  if (addr.is_ok()) d.field("addr", addr.value());
  io::Result<SocketAddr> peer = s.peer_addr();
  if (peer.is_ok()) d.field("peer", peer.value());
  i32 fd = s.as_raw_fd();
  d.field("fd", fd);
  return d.finish();
}

// A failed address query drops that field and formatting continues, giving `TcpListener { fd: 3 }`
// for descriptor 3.
core::fmt::Result debug_tcp_listener(const TcpListener& l, core::fmt::Formatter& f) {
  core::fmt::DebugStruct d = f.debug_struct("TcpListener");
  io::Result<SocketAddr> addr = l.local_addr();
  if (addr.is_ok()) d.field("addr", addr.value());
  i32 fd = l.as_raw_fd();
  d.field("fd", fd);
  return d.finish();
}

}  // namespace nolm::std::net
