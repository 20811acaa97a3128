// `UnixListener`: a Unix-domain stream socket bound to an address and
// listening, one close-on-exec descriptor closed when dropped.
//
//   bind(path) / bind_addr(addr)   socket, bind, listen with backlog -1
//                                  (the kernel's maximum, somaxconn)
//   accept()                       accept4(SOCK_CLOEXEC), retried on EINTR,
//                                  with the peer's address (usually unnamed)
//
// Binding a path creates the socket file; dropping the listener does not
// remove it.
//
// Debug: `UnixListener { fd: 3, local: "/tmp/s" (pathname) }`.
#pragma once

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/os/unix/net/addr.h"
#include "std/src/os/unix/net/stream.h"
#include "std/src/sys/net/connection/socket/socket.h"

namespace nolm::std::os::unix::net {

class UnixListener;

// The endless sequence of accepted connections: each `next()` is one
// `accept`.
class UnixIncoming {
 public:
  explicit UnixIncoming(const UnixListener& l) : listener_(&l) {}
  inline Option<io::Result<UnixStream>> next();

 private:
  const UnixListener* listener_;
};

class UnixListener {
 public:
  explicit UnixListener(Socket s) : sock_(static_cast<Socket&&>(s)) {}
  static UnixListener from_raw_fd(RawFd fd) { return UnixListener(Socket::from_raw_fd(fd)); }

  NOLM_API static io::Result<UnixListener> bind(Path path);
  NOLM_API static io::Result<UnixListener> bind_addr(const SocketAddr& addr);

  NOLM_API io::Result<::std::pair<UnixStream, SocketAddr>> accept() const;
  UnixIncoming incoming() const { return UnixIncoming(*this); }

  io::Result<UnixListener> try_clone() const {
    Socket s = NOLM_TRY(sock_.duplicate());
    return Ok(UnixListener(static_cast<Socket&&>(s)));
  }
  NOLM_API io::Result<SocketAddr> local_addr() const;
  io::Result<Unit> set_nonblocking(bool on) const { return sock_.set_nonblocking(on); }
  io::Result<Option<io::Error>> take_error() const { return sock_.take_error(); }

  RawFd as_raw_fd() const { return sock_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return sock_.as_fd(); }
  RawFd into_raw_fd() && { return static_cast<Socket&&>(sock_).into_raw_fd(); }
  const Socket& as_inner() const { return sock_; }

 private:
  Socket sock_;
};
static_assert(sizeof(UnixListener) == 4);

inline Option<io::Result<UnixStream>> UnixIncoming::next() {
  io::Result<::std::pair<UnixStream, SocketAddr>> r = listener_->accept();
  if (r.is_err()) return io::Result<UnixStream>(Err(static_cast<decltype(r)&&>(r).error()));
  return io::Result<UnixStream>(Ok(static_cast<decltype(r)&&>(r).value().first));
}

NOLM_API core::fmt::Result debug_unix_listener(const UnixListener& l, core::fmt::Formatter& f);

}  // namespace nolm::std::os::unix::net

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::os::unix::net::UnixListener);

template <>
struct nolm::core::fmt::Debug<nolm::std::os::unix::net::UnixListener> {
  static Result fmt(const nolm::std::os::unix::net::UnixListener& l, Formatter& f) {
    return nolm::std::os::unix::net::debug_unix_listener(l, f);
  }
};
