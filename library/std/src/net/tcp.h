// TCP: `TcpStream` (a connection) and `TcpListener` (a bound, listening
// socket). Each owns one socket descriptor, close-on-exec, closed when
// dropped; the operations are the platform socket's (sys/net/connection/
// socket/socket.h) and add no locking, so a stream may be read on one
// thread while another writes to it.
//
//   TcpStream::connect(addrs)        each address in turn (socket_addr.h)
//   TcpStream::connect_timeout(a, t) one address, giving up after t
//   TcpListener::bind(addrs)         SO_REUSEADDR, bind, listen(128)
//   TcpListener::accept()            accept4(SOCK_CLOEXEC), retried on EINTR
//
// A stream is a `Read` and `Write` stream: reads are recv(2), writes
// send(2) with MSG_NOSIGNAL, so writing to a connection the peer has
// closed is a BrokenPipe error and never a SIGPIPE. Reads and writes
// return EINTR to the caller; the whole-buffer operations retry it.
//
// Debug: `TcpStream { addr: 127.0.0.1:5000, peer: 127.0.0.1:41234, fd: 3 }`
// (addr and peer only when they can be read), `TcpListener { addr: ..., fd: 3 }`.
#pragma once

#include <sys/socket.h>

#include <utility>

#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/time.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "std/src/net/shutdown.h"
#include "std/src/net/socket_addr.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/net/connection/socket/socket.h"
#include "std/src/sys/net/connection/socket/wrapper.h"

namespace nolm::std::net {

using core::time::Duration;
using sys::net::Socket;

class TcpStream : public sys::net::SocketOwner<TcpStream>,
                  public sys::net::StreamSocketOps<TcpStream>,
                  public sys::net::DataSocketOps<TcpStream>,
                  public sys::net::ShutdownOps<TcpStream>,
                  public sys::net::IpAddrOps<TcpStream>,
                  public sys::net::IpSocketOps<TcpStream>,
                  public sys::net::TcpSocketOps<TcpStream> {
 public:
  explicit TcpStream(Socket s) : SocketOwner(static_cast<Socket&&>(s)) {}

  template <ToSocketAddrs A>
  static io::Result<TcpStream> connect(const A& addr) {
    return each_addr(addr, [](const SocketAddr& a) { return connect_addr(a); });
  }
  // One address: a stream socket of its family and connect(2).
  NOLM_API static io::Result<TcpStream> connect_addr(const SocketAddr& addr);
  // One address, waiting at most `timeout` for the connection. A zero
  // timeout is accepted only when the connection completes at once;
  // otherwise it is "cannot set a 0 duration timeout".
  NOLM_API static io::Result<TcpStream> connect_timeout(const SocketAddr& addr, Duration timeout);

  io::Result<Unit> set_linger(Option<Duration> linger) const { return sock_.set_linger(linger); }
  io::Result<Option<Duration>> linger() const { return sock_.linger(); }
  io::Result<Unit> set_nodelay(bool on) const { return sock_.set_nodelay(on); }
  io::Result<bool> nodelay() const { return sock_.nodelay(); }
  io::Result<Unit> set_quickack(bool on) const { return sock_.set_quickack(on); }
  io::Result<bool> quickack() const { return sock_.quickack(); }
};
static_assert(sizeof(TcpStream) == 4);

class TcpListener;

// The endless sequence of accepted connections of a listener: each `next()`
// is one `accept`.
class Incoming {
 public:
  explicit Incoming(const TcpListener& l) : listener_(&l) {}
  inline Option<io::Result<TcpStream>> next();
  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<Incoming>(this); }
  ::nolm::core::iter::End end() const { return {}; }

 private:
  const TcpListener* listener_;
};

class TcpListener : public sys::net::SocketOwner<TcpListener>,
                    public sys::net::IpSocketOps<TcpListener>,
                    public sys::net::TcpSocketOps<TcpListener> {
 public:
  explicit TcpListener(Socket s) : SocketOwner(static_cast<Socket&&>(s)) {}

  template <ToSocketAddrs A>
  static io::Result<TcpListener> bind(const A& addr) {
    return each_addr(addr, [](const SocketAddr& a) { return bind_addr(a); });
  }
  // One address: stream socket, SO_REUSEADDR, bind, listen with backlog 128.
  NOLM_API static io::Result<TcpListener> bind_addr(const SocketAddr& addr);

  io::Result<SocketAddr> local_addr() const { return sock_.socket_addr(); }
  // The next connection and its peer's address. A peer of another family
  // than IPv4 or IPv6 is closed and gives "invalid argument".
  NOLM_API io::Result<::std::pair<TcpStream, SocketAddr>> accept() const;
  Incoming incoming() const { return Incoming(*this); }

  io::Result<Unit> set_only_v6(bool on) const { return sock_.set_only_v6(on); }
  io::Result<bool> only_v6() const { return sock_.only_v6(); }
};
static_assert(sizeof(TcpListener) == 4);

inline Option<io::Result<TcpStream>> Incoming::next() {
  return sys::net::accepted_stream(listener_->accept());
}

NOLM_API core::fmt::Result debug_tcp_stream(const TcpStream& s, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_tcp_listener(const TcpListener& l, core::fmt::Formatter& f);

}  // namespace nolm::std::net

template <>
struct nolm::core::fmt::Debug<nolm::std::net::TcpStream> {
  static Result fmt(const nolm::std::net::TcpStream& s, Formatter& f) {
    return nolm::std::net::debug_tcp_stream(s, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::net::TcpListener> {
  static Result fmt(const nolm::std::net::TcpListener& l, Formatter& f) {
    return nolm::std::net::debug_tcp_listener(l, f);
  }
};
