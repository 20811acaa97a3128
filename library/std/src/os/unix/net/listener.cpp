/*
 * Sets up a listening Unix stream socket and turns each accepted connection into a stream paired
 * with its peer's address. The setup steps run in a fixed order and the first error ends them.
 */
#include "std/src/os/unix/net/listener.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::os::unix::net {

using sys::pal::unix::cvt;

io::Result<UnixListener> UnixListener::bind(Path path) {
  SocketAddr addr = NOLM_TRY(SocketAddr::from_pathname(path));
  return bind_addr(addr);
}

io::Result<UnixListener> UnixListener::bind_addr(const SocketAddr& addr) {
  Socket s = NOLM_TRY(Socket::new_raw(AF_UNIX, SOCK_STREAM));
  // Each failure drops (closes) the socket.
  NOLM_TRY(cvt(::bind(s.as_raw_fd(), addr.as_ptr(), addr.len())));
  // Linux compares the backlog as an unsigned number, so -1 becomes the largest value and is cut
  // to somaxconn.
  NOLM_TRY(cvt(::listen(s.as_raw_fd(), -1)));
  return Ok(UnixListener(static_cast<Socket&&>(s)));
}

io::Result<::std::pair<UnixStream, SocketAddr>> UnixListener::accept() const {
  ::sockaddr_un storage;
  __builtin_memset(&storage, 0, sizeof storage);
  ::socklen_t len = sizeof storage;
  Socket s = NOLM_TRY(sock_.accept(reinterpret_cast<::sockaddr*>(&storage), &len));
  // `s` already owns the accepted descriptor, so an address error here closes the new connection
  // instead of leaking it.
  SocketAddr peer = NOLM_TRY(SocketAddr::from_parts(storage, len));
  return Ok(::std::pair<UnixStream, SocketAddr>(UnixStream(static_cast<Socket&&>(s)), peer));
}

io::Result<SocketAddr> UnixListener::local_addr() const {
  return local_addr_of(sock_);
}

core::fmt::Result debug_unix_listener(const UnixListener& l, core::fmt::Formatter& f) {
  return debug_socket("UnixListener", l.as_inner(), false, f);
}

}  // namespace nolm::std::os::unix::net
