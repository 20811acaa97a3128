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
  return pair_of(AF_UNIX, SOCK_STREAM);
}

io::Result<SocketAddr> UnixStream::local_addr() const {
  return local_addr_of(sock_);
}

io::Result<SocketAddr> UnixStream::peer_addr() const {
  return peer_addr_of(sock_);
}

core::fmt::Result debug_unix_stream(const UnixStream& s, core::fmt::Formatter& f) {
  return debug_socket("UnixStream", s.as_inner(), true, f);
}

}  // namespace nolm::std::os::unix::net
