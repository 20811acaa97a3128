// `UnixStream`: a connected Unix-domain stream socket (AF_UNIX,
// SOCK_STREAM), one close-on-exec descriptor closed when dropped.
//
//   connect(path) / connect_addr(addr)   socket, one connect(2) (no retry)
//   pair()                               socketpair(AF_UNIX, SOCK_STREAM)
//
// Reads are recv(2), writes send(2) with MSG_NOSIGNAL (a closed peer is a
// BrokenPipe error, never SIGPIPE); timeouts, peek, shutdown, non-blocking
// mode and SO_ERROR are the generic socket's. `peer_cred` is the other
// end's pid, uid and gid; the ancillary forms pass descriptors and
// credentials beside the bytes (ancillary.h).
//
// Debug: `UnixStream { fd: 3, local: (unnamed), peer: "/tmp/s" (pathname) }`
// (local and peer only when they can be read).
#pragma once

#include <sys/socket.h>

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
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
#include "std/src/os/unix/net/addr.h"
#include "std/src/os/unix/net/ancillary.h"
#include "std/src/os/unix/net/ucred.h"
#include "std/src/sys/net/connection/socket/socket.h"

namespace nolm::std::os::unix::net {

using core::time::Duration;
using std::net::Shutdown;
using sys::net::Socket;

class UnixStream : public io::Read<UnixStream>, public io::Write<UnixStream> {
 public:
  explicit UnixStream(Socket s) : sock_(static_cast<Socket&&>(s)) {}
  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static UnixStream from_raw_fd(RawFd fd) { return UnixStream(Socket::from_raw_fd(fd)); }

  // Connects to the socket bound at `path` (the address errors of
  // `sockaddr_un` come first).
  NOLM_API static io::Result<UnixStream> connect(Path path);
  NOLM_API static io::Result<UnixStream> connect_addr(const SocketAddr& addr);
  // Two connected, unnamed ends.
  NOLM_API static io::Result<::std::pair<UnixStream, UnixStream>> pair();

  io::Result<UnixStream> try_clone() const {
    Socket s = NOLM_TRY(sock_.duplicate());
    return Ok(UnixStream(static_cast<Socket&&>(s)));
  }
  NOLM_API io::Result<SocketAddr> local_addr() const;
  NOLM_API io::Result<SocketAddr> peer_addr() const;
  io::Result<UCred> peer_cred() const { return net::peer_cred(sock_); }

  io::Result<Unit> set_read_timeout(Option<Duration> t) const {
    return sock_.set_timeout(t, SO_RCVTIMEO);
  }
  io::Result<Unit> set_write_timeout(Option<Duration> t) const {
    return sock_.set_timeout(t, SO_SNDTIMEO);
  }
  io::Result<Option<Duration>> read_timeout() const { return sock_.timeout(SO_RCVTIMEO); }
  io::Result<Option<Duration>> write_timeout() const { return sock_.timeout(SO_SNDTIMEO); }
  io::Result<Unit> set_nonblocking(bool on) const { return sock_.set_nonblocking(on); }
  io::Result<Option<io::Error>> take_error() const { return sock_.take_error(); }
  io::Result<Unit> shutdown(Shutdown how) const { return sock_.shutdown(how); }
  io::Result<usize> peek(Slice<u8> buf) const { return sock_.peek(buf); }

  io::Result<Unit> set_passcred(bool on) const { return sock_.set_passcred(on); }
  io::Result<bool> passcred() const { return sock_.passcred(); }
  io::Result<Unit> set_mark(u32 mark) const { return sock_.set_mark(mark); }

  // The bytes received and the control messages that came with them.
  io::Result<usize> recv_vectored_with_ancillary(Slice<io::IoSliceMut> bufs,
                                                 SocketAncillary& ancillary) const {
    RecvAncillary r = NOLM_TRY(recv_vectored_with_ancillary_from(sock_, bufs, ancillary));
    return Ok(r.count);
  }
  io::Result<usize> send_vectored_with_ancillary(Slice<const io::IoSlice> bufs,
                                                 const SocketAncillary& ancillary) const {
    return send_vectored_with_ancillary_to(sock_, bufs, ancillary, None);
  }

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

  RawFd as_raw_fd() const { return sock_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return sock_.as_fd(); }
  RawFd into_raw_fd() && { return static_cast<Socket&&>(sock_).into_raw_fd(); }
  const Socket& as_inner() const { return sock_; }

 private:
  Socket sock_;
};
static_assert(sizeof(UnixStream) == 4);

NOLM_API core::fmt::Result debug_unix_stream(const UnixStream& s, core::fmt::Formatter& f);

}  // namespace nolm::std::os::unix::net

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::os::unix::net::UnixStream);

template <>
struct nolm::core::fmt::Debug<nolm::std::os::unix::net::UnixStream> {
  static Result fmt(const nolm::std::os::unix::net::UnixStream& s, Formatter& f) {
    return nolm::std::os::unix::net::debug_unix_stream(s, f);
  }
};
