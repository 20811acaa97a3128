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
#include "std/src/sys/net/connection/socket/wrapper.h"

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

class UnixListener : public sys::net::SocketOwner<UnixListener> {
 public:
  explicit UnixListener(Socket s) : SocketOwner(static_cast<Socket&&>(s)) {}

  NOLM_API static io::Result<UnixListener> bind(Path path);
  NOLM_API static io::Result<UnixListener> bind_addr(const SocketAddr& addr);

  NOLM_API io::Result<::std::pair<UnixStream, SocketAddr>> accept() const;
  UnixIncoming incoming() const { return UnixIncoming(*this); }

  NOLM_API io::Result<SocketAddr> local_addr() const;
};
static_assert(sizeof(UnixListener) == 4);

inline Option<io::Result<UnixStream>> UnixIncoming::next() {
  return sys::net::accepted_stream(listener_->accept());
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
