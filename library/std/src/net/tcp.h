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

namespace nolm::std::net {

using core::time::Duration;
using sys::net::Socket;

class TcpStream : public io::Read<TcpStream>, public io::Write<TcpStream> {
 public:
  explicit TcpStream(Socket s) : sock_(static_cast<Socket&&>(s)) {}
  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static TcpStream from_raw_fd(os::fd::RawFd fd) { return TcpStream(Socket::from_raw_fd(fd)); }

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

  io::Result<SocketAddr> peer_addr() const { return sock_.peer_addr(); }
  io::Result<SocketAddr> local_addr() const { return sock_.socket_addr(); }
  io::Result<Unit> shutdown(Shutdown how) const { return sock_.shutdown(how); }
  io::Result<TcpStream> try_clone() const {
    Socket s = NOLM_TRY(sock_.duplicate());
    return Ok(TcpStream(static_cast<Socket&&>(s)));
  }

  io::Result<Unit> set_read_timeout(Option<Duration> t) const {
    return sock_.set_timeout(t, SO_RCVTIMEO);
  }
  io::Result<Unit> set_write_timeout(Option<Duration> t) const {
    return sock_.set_timeout(t, SO_SNDTIMEO);
  }
  io::Result<Option<Duration>> read_timeout() const { return sock_.timeout(SO_RCVTIMEO); }
  io::Result<Option<Duration>> write_timeout() const { return sock_.timeout(SO_SNDTIMEO); }

  io::Result<usize> peek(Slice<u8> buf) const { return sock_.peek(buf); }

  io::Result<Unit> set_linger(Option<Duration> linger) const { return sock_.set_linger(linger); }
  io::Result<Option<Duration>> linger() const { return sock_.linger(); }
  io::Result<Unit> set_nodelay(bool on) const { return sock_.set_nodelay(on); }
  io::Result<bool> nodelay() const { return sock_.nodelay(); }
  io::Result<Unit> set_quickack(bool on) const { return sock_.set_quickack(on); }
  io::Result<bool> quickack() const { return sock_.quickack(); }
  io::Result<Unit> set_deferaccept(Duration accept) const { return sock_.set_deferaccept(accept); }
  io::Result<Duration> deferaccept() const { return sock_.deferaccept(); }
  io::Result<Unit> set_ttl(u32 ttl) const { return sock_.set_ttl(ttl); }
  io::Result<u32> ttl() const { return sock_.ttl(); }
  io::Result<Option<io::Error>> take_error() const { return sock_.take_error(); }
  io::Result<Unit> set_nonblocking(bool on) const { return sock_.set_nonblocking(on); }

  io::Result<usize> read(Slice<u8> buf) const { return sock_.read(buf); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return sock_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  io::Result<usize> write(Slice<const u8> buf) const { return sock_.write(buf); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const {
    return sock_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() const { return Ok(); }

  os::fd::RawFd as_raw_fd() const { return sock_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return sock_.as_fd(); }
  os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(sock_).into_raw_fd(); }
  const Socket& as_inner() const { return sock_; }

 private:
  Socket sock_;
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

class TcpListener {
 public:
  explicit TcpListener(Socket s) : sock_(static_cast<Socket&&>(s)) {}
  static TcpListener from_raw_fd(os::fd::RawFd fd) { return TcpListener(Socket::from_raw_fd(fd)); }

  template <ToSocketAddrs A>
  static io::Result<TcpListener> bind(const A& addr) {
    return each_addr(addr, [](const SocketAddr& a) { return bind_addr(a); });
  }
  // One address: stream socket, SO_REUSEADDR, bind, listen with backlog 128.
  NOLM_API static io::Result<TcpListener> bind_addr(const SocketAddr& addr);

  io::Result<SocketAddr> local_addr() const { return sock_.socket_addr(); }
  io::Result<TcpListener> try_clone() const {
    Socket s = NOLM_TRY(sock_.duplicate());
    return Ok(TcpListener(static_cast<Socket&&>(s)));
  }
  // The next connection and its peer's address. A peer of another family
  // than IPv4 or IPv6 is closed and gives "invalid argument".
  NOLM_API io::Result<::std::pair<TcpStream, SocketAddr>> accept() const;
  Incoming incoming() const { return Incoming(*this); }

  io::Result<Unit> set_ttl(u32 ttl) const { return sock_.set_ttl(ttl); }
  io::Result<u32> ttl() const { return sock_.ttl(); }
  io::Result<Unit> set_only_v6(bool on) const { return sock_.set_only_v6(on); }
  io::Result<bool> only_v6() const { return sock_.only_v6(); }
  io::Result<Unit> set_deferaccept(Duration accept) const { return sock_.set_deferaccept(accept); }
  io::Result<Duration> deferaccept() const { return sock_.deferaccept(); }
  io::Result<Option<io::Error>> take_error() const { return sock_.take_error(); }
  io::Result<Unit> set_nonblocking(bool on) const { return sock_.set_nonblocking(on); }

  os::fd::RawFd as_raw_fd() const { return sock_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return sock_.as_fd(); }
  os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(sock_).into_raw_fd(); }
  const Socket& as_inner() const { return sock_; }

 private:
  Socket sock_;
};
static_assert(sizeof(TcpListener) == 4);

inline Option<io::Result<TcpStream>> Incoming::next() {
  io::Result<::std::pair<TcpStream, SocketAddr>> r = listener_->accept();
  if (r.is_err()) return io::Result<TcpStream>(Err(static_cast<decltype(r)&&>(r).error()));
  return io::Result<TcpStream>(Ok(static_cast<decltype(r)&&>(r).value().first));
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
