// The pass-throughs that the public socket types (`TcpStream`,
// `TcpListener`, `UdpSocket`, `UnixStream`, `UnixListener`, `UnixDatagram`)
// make to the `Socket` they own, written once as CRTP mixins. A public type
// derives publicly from `SocketOwner<Self>`, which holds the socket, and from
// each of the other mixins whose operations it offers:
//
//   SocketOwner        all six      from_raw_fd, try_clone, set_nonblocking,
//                                   take_error, as_raw_fd, as_fd,
//                                   into_raw_fd, as_inner
//   DataSocketOps      every type   set_read_timeout, set_write_timeout,
//                      but the      read_timeout, write_timeout, peek
//                      listeners
//   StreamSocketOps    TcpStream,   `io::Read` and `io::Write`: read,
//                      UnixStream   read_vectored, write, write_vectored,
//                                   their is_*_vectored, flush
//   DatagramSocketOps  UdpSocket,   send, recv
//                      UnixDatagram
//   ShutdownOps        TcpStream, UnixStream, UnixDatagram: shutdown
//   IpAddrOps          TcpStream, UdpSocket: local_addr, peer_addr (IP)
//   IpSocketOps        TcpStream, TcpListener, UdpSocket: set_ttl, ttl
//   TcpSocketOps       TcpStream, TcpListener: set_deferaccept, deferaccept
//   UnixSocketOps      UnixStream, UnixDatagram: set_passcred, passcred,
//                      set_mark
//
// Only `SocketOwner` has data; the others are empty and reach the socket
// through `Self::as_inner()`, so a public type stays the size of one
// descriptor. Each type defines its own constructor from a `Socket` (the
// mixins build `Self` through it) and everything that is its alone.
#pragma once

#include <sys/socket.h>

#include <utility>

#include "core/src/net/socket_addr.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/time.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "std/src/net/shutdown.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/net/connection/socket/socket.h"

namespace nolm::std::sys::net::connection::socket {

// The socket of the public type `Self` that `mixin` is a base of.
template <class Self, class Mixin>
const Socket& socket_of(const Mixin& mixin) {
  return static_cast<const Self&>(mixin).as_inner();
}

template <class Self>
class SocketOwner {
 public:
  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static Self from_raw_fd(os::fd::RawFd fd) { return Self(Socket::from_raw_fd(fd)); }

  // Another owner of the same socket (a duplicate descriptor).
  io::Result<Self> try_clone() const {
    Socket s = NOLM_TRY(sock_.duplicate());
    return Ok(Self(static_cast<Socket&&>(s)));
  }
  io::Result<Unit> set_nonblocking(bool on) const { return sock_.set_nonblocking(on); }
  io::Result<Option<io::Error>> take_error() const { return sock_.take_error(); }

  os::fd::RawFd as_raw_fd() const { return sock_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return sock_.as_fd(); }
  os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(sock_).into_raw_fd(); }
  const Socket& as_inner() const { return sock_; }

 protected:
  explicit SocketOwner(Socket s) : sock_(static_cast<Socket&&>(s)) {}

  // Two connected ends from socketpair(family, ty).
  static io::Result<::std::pair<Self, Self>> pair_of(int family, int ty) {
    ::std::pair<Socket, Socket> p = NOLM_TRY(Socket::new_pair(family, ty));
    return Ok(::std::pair<Self, Self>(Self(static_cast<Socket&&>(p.first)),
                                      Self(static_cast<Socket&&>(p.second))));
  }

  Socket sock_;
};

template <class Self>
class DataSocketOps {
 public:
  io::Result<Unit> set_read_timeout(Option<core::time::Duration> t) const {
    return socket_of<Self>(*this).set_timeout(t, SO_RCVTIMEO);
  }
  io::Result<Unit> set_write_timeout(Option<core::time::Duration> t) const {
    return socket_of<Self>(*this).set_timeout(t, SO_SNDTIMEO);
  }
  io::Result<Option<core::time::Duration>> read_timeout() const {
    return socket_of<Self>(*this).timeout(SO_RCVTIMEO);
  }
  io::Result<Option<core::time::Duration>> write_timeout() const {
    return socket_of<Self>(*this).timeout(SO_SNDTIMEO);
  }
  // The next bytes (or datagram) without taking them off the queue.
  io::Result<usize> peek(Slice<u8> buf) const { return socket_of<Self>(*this).peek(buf); }
};

// The stream operations are the socket's own, so they hide the generic
// `io::Read` / `io::Write` versions (vectored transfers are single calls).
template <class Self>
class StreamSocketOps : public io::Read<Self>, public io::Write<Self> {
 public:
  io::Result<usize> read(Slice<u8> buf) const { return socket_of<Self>(*this).read(buf); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return socket_of<Self>(*this).read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  io::Result<usize> write(Slice<const u8> buf) const { return socket_of<Self>(*this).write(buf); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const {
    return socket_of<Self>(*this).write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() const { return Ok(); }
};

// On a connected datagram socket: to and from the peer only.
template <class Self>
class DatagramSocketOps {
 public:
  io::Result<usize> send(Slice<const u8> buf) const { return socket_of<Self>(*this).write(buf); }
  io::Result<usize> recv(Slice<u8> buf) const { return socket_of<Self>(*this).read(buf); }
};

template <class Self>
class ShutdownOps {
 public:
  io::Result<Unit> shutdown(std::net::Shutdown how) const {
    return socket_of<Self>(*this).shutdown(how);
  }
};

template <class Self>
class IpAddrOps {
 public:
  io::Result<SocketAddr> peer_addr() const { return socket_of<Self>(*this).peer_addr(); }
  io::Result<SocketAddr> local_addr() const { return socket_of<Self>(*this).socket_addr(); }
};

template <class Self>
class IpSocketOps {
 public:
  io::Result<Unit> set_ttl(u32 ttl) const { return socket_of<Self>(*this).set_ttl(ttl); }
  io::Result<u32> ttl() const { return socket_of<Self>(*this).ttl(); }
};

template <class Self>
class TcpSocketOps {
 public:
  io::Result<Unit> set_deferaccept(core::time::Duration accept) const {
    return socket_of<Self>(*this).set_deferaccept(accept);
  }
  io::Result<core::time::Duration> deferaccept() const {
    return socket_of<Self>(*this).deferaccept();
  }
};

template <class Self>
class UnixSocketOps {
 public:
  io::Result<Unit> set_passcred(bool on) const { return socket_of<Self>(*this).set_passcred(on); }
  io::Result<bool> passcred() const { return socket_of<Self>(*this).passcred(); }
  io::Result<Unit> set_mark(u32 mark) const { return socket_of<Self>(*this).set_mark(mark); }
};

// One step of a listener's endless sequence of connections: the stream of
// what `accept` gave, or its error.
template <class Stream, class Addr>
Option<io::Result<Stream>> accepted_stream(io::Result<::std::pair<Stream, Addr>>&& accepted) {
  using Accepted = io::Result<::std::pair<Stream, Addr>>;
  if (accepted.is_err()) return io::Result<Stream>(Err(static_cast<Accepted&&>(accepted).error()));
  return io::Result<Stream>(Ok(static_cast<Accepted&&>(accepted).value().first));
}

}  // namespace nolm::std::sys::net::connection::socket

namespace nolm::std::sys::net {
using connection::socket::accepted_stream;
using connection::socket::DatagramSocketOps;
using connection::socket::DataSocketOps;
using connection::socket::IpAddrOps;
using connection::socket::IpSocketOps;
using connection::socket::ShutdownOps;
using connection::socket::SocketOwner;
using connection::socket::StreamSocketOps;
using connection::socket::TcpSocketOps;
using connection::socket::UnixSocketOps;
}  // namespace nolm::std::sys::net
