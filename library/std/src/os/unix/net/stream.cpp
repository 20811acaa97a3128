#include "std/src/os/unix/net/stream.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::os::unix::net {

io::Result<UnixStream> UnixStream::connect(Path path) {
  SocketAddr addr = NOLM_TRY(SocketAddr::from_pathname(path));
  return connect_addr(addr);
}

io::Result<UnixStream> UnixStream::connect_addr(const SocketAddr& addr) {
  Socket s = NOLM_TRY(Socket::new_raw(AF_UNIX, SOCK_STREAM));
  // One attempt: an interrupted connect of a Unix socket is the caller's
  // to retry. A failure drops (closes) the socket.
  NOLM_TRY(sys::pal::unix::cvt(::connect(s.as_raw_fd(), addr.as_ptr(), addr.len())));
  return Ok(UnixStream(static_cast<Socket&&>(s)));
}

io::Result<::std::pair<UnixStream, UnixStream>> UnixStream::pair() {
  ::std::pair<Socket, Socket> p = NOLM_TRY(Socket::new_pair(AF_UNIX, SOCK_STREAM));
  return Ok(::std::pair<UnixStream, UnixStream>(UnixStream(static_cast<Socket&&>(p.first)),
                                                UnixStream(static_cast<Socket&&>(p.second))));
}

io::Result<SocketAddr> UnixStream::local_addr() const {
  return SocketAddr::new_([this](::sockaddr* a, ::socklen_t* l) {
    return sock_.socket_addr_raw(a, l);
  });
}

io::Result<SocketAddr> UnixStream::peer_addr() const {
  return SocketAddr::new_([this](::sockaddr* a, ::socklen_t* l) {
    return sock_.peer_addr_raw(a, l);
  });
}

core::fmt::Result debug_unix_stream(const UnixStream& s, core::fmt::Formatter& f) {
  core::fmt::DebugStruct d = f.debug_struct("UnixStream");
  i32 fd = s.as_raw_fd();
  d.field("fd", fd);
  io::Result<SocketAddr> local = s.local_addr();
  if (local.is_ok()) d.field("local", local.value());
  io::Result<SocketAddr> peer = s.peer_addr();
  if (peer.is_ok()) d.field("peer", peer.value());
  return d.finish();
}

}  // namespace nolm::std::os::unix::net
