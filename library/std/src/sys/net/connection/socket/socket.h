// `Socket`: the owner of one socket descriptor and every operation that
// TCP, UDP and Unix-domain sockets share.
//
// Creation: `socket(family, type | SOCK_CLOEXEC, 0)`; pairs come from
// `socketpair` the same way, accepted sockets from `accept4(SOCK_CLOEXEC)`.
// Dropping the socket closes it, so every creation path that fails after
// `socket` closes what it opened by returning.
//
// Transfers are single calls that return EINTR to the caller:
//   read / recv          recv(fd, buf, len, 0)        peek: MSG_PEEK
//   recv_from            recvfrom into a 128-byte address buffer
//   write / send         send(fd, buf, len, MSG_NOSIGNAL)
//   write_vectored       sendmsg(fd, {bufs}, MSG_NOSIGNAL), at most 1024
//                        buffers (not writev, which would raise SIGPIPE
//                        on a connection the peer has closed)
//   read_vectored        readv, at most 1024 buffers
//   send_to              sendto(..., MSG_NOSIGNAL, record, length)
//   recv_msg / send_msg  recvmsg(MSG_CMSG_CLOEXEC) / sendmsg(MSG_NOSIGNAL),
//                        for ancillary data: received descriptors are
//                        close-on-exec from the start
//
// Timeouts (SO_RCVTIMEO / SO_SNDTIMEO) are a 16-byte (seconds,
// microseconds) record: none writes (0, 0); a zero duration is refused with
// "cannot set a 0 duration timeout"; anything shorter than a microsecond is
// stored as 1 µs so that it does not read back as "none".
//
// `connect_timeout` connects without blocking and waits with poll(2); see
// socket.cpp for its steps.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "core/src/api.h"
#include "core/src/mem/relocate.h"
#include "core/src/net/ip_addr.h"
#include "core/src/net/socket_addr.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/time.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/net/shutdown.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/fd/unix.h"

namespace nolm::std::sys::net::connection::socket {

using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::SocketAddr;
using core::time::Duration;
using sys::fd::unix::FileDesc;

// The size of the address buffer handed to accept, recvfrom, getsockname
// and getpeername: one `sockaddr_storage`.
inline constexpr usize ADDRESS_BUFFER_SIZE = sizeof(::sockaddr_storage);
static_assert(ADDRESS_BUFFER_SIZE == 128);

class Socket {
 public:
  explicit Socket(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  // Takes ownership of `fd`; -1 panics with "fd != -1".
  static Socket from_raw_fd(os::fd::RawFd fd) { return Socket(FileDesc::from_raw_fd(fd)); }

  os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
  os::fd::RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }
  const FileDesc& as_inner() const { return fd_; }

  // socket(family, ty | SOCK_CLOEXEC, 0).
  NOLM_API static io::Result<Socket> new_raw(int family, int ty);
  // A socket of the family of `addr` (AF_INET or AF_INET6).
  static io::Result<Socket> new_(const SocketAddr& addr, int ty) {
    return new_raw(addr.is_ipv4() ? AF_INET : AF_INET6, ty);
  }
  // socketpair(family, ty | SOCK_CLOEXEC, 0).
  NOLM_API static io::Result<::std::pair<Socket, Socket>> new_pair(int family, int ty);

  // connect(2) repeated on EINTR; EISCONN (an interrupted connect that
  // completed meanwhile) counts as connected.
  NOLM_API io::Result<Unit> connect(const SocketAddr& addr) const;
  // A connect that gives up after `timeout` (steps in socket.cpp).
  NOLM_API io::Result<Unit> connect_timeout(const SocketAddr& addr, Duration timeout) const;
  // accept4(SOCK_CLOEXEC) repeated on EINTR; the peer's record goes to
  // `storage` (with `*len` its capacity on entry, its size on return).
  NOLM_API io::Result<Socket> accept(::sockaddr* storage, ::socklen_t* len) const;
  // fcntl(F_DUPFD_CLOEXEC, 3).
  NOLM_API io::Result<Socket> duplicate() const;

  NOLM_API io::Result<usize> recv_with_flags(Slice<u8> buf, int flags) const;
  io::Result<usize> read(Slice<u8> buf) const { return recv_with_flags(buf, 0); }
  io::Result<usize> peek(Slice<u8> buf) const { return recv_with_flags(buf, MSG_PEEK); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return fd_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  // recvfrom into `storage`; the byte count, `*len` set to the record size.
  NOLM_API io::Result<usize> recv_from_raw(Slice<u8> buf, int flags, ::sockaddr_storage* storage,
                                           ::socklen_t* len) const;
  // recvfrom with an IP sender, converted.
  NOLM_API io::Result<::std::pair<usize, SocketAddr>> recv_from_with_flags(Slice<u8> buf,
                                                                           int flags) const;
  io::Result<::std::pair<usize, SocketAddr>> recv_from(Slice<u8> buf) const {
    return recv_from_with_flags(buf, 0);
  }
  io::Result<::std::pair<usize, SocketAddr>> peek_from(Slice<u8> buf) const {
    return recv_from_with_flags(buf, MSG_PEEK);
  }

  NOLM_API io::Result<usize> write(Slice<const u8> buf) const;
  NOLM_API io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const;
  bool is_write_vectored() const { return true; }
  NOLM_API io::Result<usize> send_to(Slice<const u8> buf, const SocketAddr& dst) const;
  // sendto(..., MSG_NOSIGNAL) to a record of any family.
  NOLM_API io::Result<usize> send_to_raw(Slice<const u8> buf, const ::sockaddr* dst,
                                         ::socklen_t len) const;
  NOLM_API io::Result<usize> recv_msg(::msghdr& msg) const;
  NOLM_API io::Result<usize> send_msg(const ::msghdr& msg) const;

  // `kind` is SO_RCVTIMEO or SO_SNDTIMEO.
  NOLM_API io::Result<Unit> set_timeout(Option<Duration> timeout, int kind) const;
  NOLM_API io::Result<Option<Duration>> timeout(int kind) const;

  NOLM_API io::Result<Unit> shutdown(std::net::Shutdown how) const;
  io::Result<Unit> set_nonblocking(bool nonblocking) const {
    return fd_.set_nonblocking(nonblocking);
  }
  // SO_ERROR: nothing when 0, else that error number.
  NOLM_API io::Result<Option<io::Error>> take_error() const;

  // getsockname / getpeername, converted as an IP address.
  NOLM_API io::Result<SocketAddr> socket_addr() const;
  NOLM_API io::Result<SocketAddr> peer_addr() const;
  // getsockname / getpeername into a record of any family (`*len` its
  // capacity on entry, its size on return).
  NOLM_API io::Result<Unit> socket_addr_raw(::sockaddr* storage, ::socklen_t* len) const;
  NOLM_API io::Result<Unit> peer_addr_raw(::sockaddr* storage, ::socklen_t* len) const;

  // SO_PASSCRED: receive the sender's credentials with each message.
  NOLM_API io::Result<Unit> set_passcred(bool passcred) const;
  NOLM_API io::Result<bool> passcred() const;
  // SO_MARK (needs CAP_NET_ADMIN).
  NOLM_API io::Result<Unit> set_mark(u32 mark) const;

  // SO_LINGER: none is (0, 0); a duration is (1, whole seconds truncated to
  // 32 bits).
  NOLM_API io::Result<Unit> set_linger(Option<Duration> linger) const;
  NOLM_API io::Result<Option<Duration>> linger() const;
  NOLM_API io::Result<Unit> set_nodelay(bool nodelay) const;
  NOLM_API io::Result<bool> nodelay() const;
  NOLM_API io::Result<Unit> set_quickack(bool quickack) const;
  NOLM_API io::Result<bool> quickack() const;
  // TCP_DEFER_ACCEPT in whole seconds, capped at the largest 32-bit signed
  // value.
  NOLM_API io::Result<Unit> set_deferaccept(Duration accept) const;
  NOLM_API io::Result<Duration> deferaccept() const;

  NOLM_API io::Result<Unit> set_ttl(u32 ttl) const;
  NOLM_API io::Result<u32> ttl() const;
  NOLM_API io::Result<Unit> set_only_v6(bool only_v6) const;
  NOLM_API io::Result<bool> only_v6() const;
  NOLM_API io::Result<Unit> set_broadcast(bool broadcast) const;
  NOLM_API io::Result<bool> broadcast() const;
  NOLM_API io::Result<Unit> set_multicast_ttl_v4(u32 ttl) const;
  NOLM_API io::Result<u32> multicast_ttl_v4() const;
  NOLM_API io::Result<Unit> set_multicast_loop_v4(bool on) const;
  NOLM_API io::Result<bool> multicast_loop_v4() const;
  NOLM_API io::Result<Unit> set_multicast_loop_v6(bool on) const;
  NOLM_API io::Result<bool> multicast_loop_v6() const;
  NOLM_API io::Result<Unit> join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const;
  NOLM_API io::Result<Unit> leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const;
  NOLM_API io::Result<Unit> join_multicast_v6(const Ipv6Addr& group, u32 iface) const;
  NOLM_API io::Result<Unit> leave_multicast_v6(const Ipv6Addr& group, u32 iface) const;

 private:
  FileDesc fd_;
};
static_assert(sizeof(Socket) == 4);

// setsockopt / getsockopt of one fixed-size value.
NOLM_API io::Result<Unit> setsockopt_raw(const Socket& s, int level, int name, const void* value,
                                         ::socklen_t len);
NOLM_API io::Result<::socklen_t> getsockopt_raw(const Socket& s, int level, int name, void* value,
                                                ::socklen_t len);

template <class T>
io::Result<Unit> setsockopt(const Socket& s, int level, int name, const T& value) {
  return setsockopt_raw(s, level, name, &value, sizeof(T));
}
template <class T>
io::Result<T> getsockopt(const Socket& s, int level, int name) {
  T value{};
  NOLM_TRY(getsockopt_raw(s, level, name, &value, sizeof(T)));
  return Ok(value);
}

}  // namespace nolm::std::sys::net::connection::socket

namespace nolm::std::sys::net {
using connection::socket::Socket;
}  // namespace nolm::std::sys::net

// One descriptor, no pointers.
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::net::connection::socket::Socket);
