/*
 * Creates AF_UNIX datagram sockets and exchanges datagrams addressed by path. The path forms build
 * the address first, so a rejected path returns before any socket is opened, connected or sent on.
 * A new descriptor sits in a local `Socket` and moves into the `UnixDatagram` only once each step
 * has succeeded. Receives that report a sender share one routine, whose flags choose between
 * taking the datagram and peeking at it.
 */
#include "std/src/os/unix/net/datagram.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::os::unix::net {

using sys::pal::unix::cvt;

io::Result<UnixDatagram> UnixDatagram::bind(Path path) {
  SocketAddr addr = NOLM_TRY(SocketAddr::from_pathname(path));
  return bind_addr(addr);
}

io::Result<UnixDatagram> UnixDatagram::bind_addr(const SocketAddr& addr) {
  Socket s = NOLM_TRY(Socket::new_raw(AF_UNIX, SOCK_DGRAM));
  // A failed bind returns here, and dropping `s` closes the descriptor.
  NOLM_TRY(cvt(::bind(s.as_raw_fd(), addr.as_ptr(), addr.len())));
  return Ok(UnixDatagram(static_cast<Socket&&>(s)));
}

io::Result<UnixDatagram> UnixDatagram::unbound() {
  Socket s = NOLM_TRY(Socket::new_raw(AF_UNIX, SOCK_DGRAM));
  return Ok(UnixDatagram(static_cast<Socket&&>(s)));
}

io::Result<::std::pair<UnixDatagram, UnixDatagram>> UnixDatagram::pair() {
  return pair_of(AF_UNIX, SOCK_DGRAM);
}

io::Result<Unit> UnixDatagram::connect(Path path) const {
  SocketAddr addr = NOLM_TRY(SocketAddr::from_pathname(path));
  return connect_addr(addr);
}

io::Result<Unit> UnixDatagram::connect_addr(const SocketAddr& addr) const {
  NOLM_TRY(cvt(::connect(sock_.as_raw_fd(), addr.as_ptr(), addr.len())));
  return Ok();
}

io::Result<usize> UnixDatagram::send_to(Slice<const u8> buf, Path path) const {
  SockaddrUn dst = NOLM_TRY(sockaddr_un(path));
  return sock_.send_to_raw(buf, reinterpret_cast<const ::sockaddr*>(&dst.addr), dst.len);
}

io::Result<::std::pair<usize, SocketAddr>> UnixDatagram::recv_from_flags(Slice<u8> buf,
                                                                         int flags) const {
  ::sockaddr_storage storage;
  __builtin_memset(&storage, 0, sizeof storage);
  ::socklen_t len = sizeof(::sockaddr_un);
  // `len` goes in as the room offered for an address, one sockaddr_un although `storage` is
  // larger, and comes back as the length of the sender's address.
  usize n = NOLM_TRY(sock_.recv_from_raw(buf, flags, &storage, &len));
  ::sockaddr_un from;
  // Bytes the kernel did not write are still zero from the memset, so `from` holds no stale stack
  // data.
  __builtin_memcpy(&from, &storage, sizeof from);
  SocketAddr addr = NOLM_TRY(SocketAddr::from_parts(from, len));
  return Ok(::std::pair<usize, SocketAddr>(n, addr));
}

io::Result<SocketAddr> UnixDatagram::local_addr() const {
  return local_addr_of(sock_);
}

io::Result<SocketAddr> UnixDatagram::peer_addr() const {
  return peer_addr_of(sock_);
}

core::fmt::Result debug_unix_datagram(const UnixDatagram& s, core::fmt::Formatter& f) {
  return debug_socket("UnixDatagram", s.as_inner(), true, f);
}

}  // namespace nolm::std::os::unix::net
