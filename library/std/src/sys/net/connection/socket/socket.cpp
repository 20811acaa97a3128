/*
 * Wraps the socket system calls in methods that return a result instead of -1 and errno. A
 * descriptor becomes an owning Socket as soon as the kernel hands it over, so an early return
 * closes it. Most calls go through cvt, which turns a failure into an error that NOLM_TRY passes
 * up; accept uses cvt_r to repeat after a signal, and the connect methods read errno themselves.
 * Option getters and setters meet in two raw functions at the end, reached through the header's
 * templates, which supply the value's size. The object holds no state beyond the descriptor, so
 * modes and options live in the kernel.
 */
#include "std/src/sys/net/connection/socket/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/uio.h>

#include "std/src/sys/net/socket_addr.h"
#include "std/src/sys/pal/unix/cvt.h"
#include "std/src/time.h"

namespace nolm::std::sys::net::connection::socket {

using pal::unix::cvt;
using pal::unix::cvt_r;

namespace {

// The signed type is kept so that -1 still reaches cvt as a failure.
inline isize cvt_size(ssize_t r) {
  return static_cast<isize>(r);
}

io::Result<Unit> set_int(const Socket& s, int level, int name, int value) {
  return setsockopt<int>(s, level, name, value);
}
io::Result<int> get_int(const Socket& s, int level, int name) {
  return getsockopt<int>(s, level, name);
}
io::Result<bool> get_bool(const Socket& s, int level, int name) {
  int v = NOLM_TRY(get_int(s, level, name));
  return Ok(v != 0);
}

// The poll limit for what is left of a connect timeout: whole
// milliseconds (saturating), at least 1 so that a sub-millisecond rest
// still waits, at most INT_MAX.
int poll_millis(Duration remaining) {
  // Fractions round down: 2.9 ms gives 2, and 300 µs gives 0, which is raised to 1. The caller has
  // to check its own clock after a poll that ran out, since the wait may end before the deadline.
  u64 ms;
  if (__builtin_mul_overflow(remaining.as_secs(), u64(1000), &ms)) ms = ~u64(0);
  u64 sub = remaining.subsec_nanos() / 1'000'000;
  if (__builtin_add_overflow(ms, sub, &ms)) ms = ~u64(0);
  if (ms == 0) ms = 1;
  if (ms > u64(INT_MAX)) ms = u64(INT_MAX);
  return int(ms);
}

}  // namespace

io::Result<Socket> Socket::new_raw(int family, int ty) {
  // Asking for close-on-exec in the type leaves no gap in which another thread could fork and exec
  // with the descriptor open. The check comes first because from_raw_fd panics on -1.
  int fd = NOLM_TRY(cvt(::socket(family, ty | SOCK_CLOEXEC, 0)));
  return Ok(Socket::from_raw_fd(fd));
}

io::Result<::std::pair<Socket, Socket>> Socket::new_pair(int family, int ty) {
  int fds[2];
  NOLM_TRY(cvt(::socketpair(family, ty | SOCK_CLOEXEC, 0, fds)));
  return Ok(::std::pair<Socket, Socket>(Socket::from_raw_fd(fds[0]), Socket::from_raw_fd(fds[1])));
}

io::Result<Unit> Socket::connect(const SocketAddr& addr) const {
  CSocketAddr c = socket_addr_to_c(addr);
  for (;;) {
    if (::connect(as_raw_fd(), c.as_ptr(), c.len) == 0) return Ok();
    int e = errno;
    if (e == EINTR) continue;
    if (e == EISCONN) return Ok();
    return Err(io::Error::from_raw_os_error(e));
  }
}

// 1. non-blocking; one connect; blocking again whatever the outcome;
// 2. done on success, the error unless it is EINPROGRESS;
// 3. a zero timeout is refused (only now: a connection that completes at
//    once needs no time);
// 4. poll for POLLOUT with the remaining time until the deadline. A hang-up
//    or error event means the connect failed: its pending error is the
//    answer. Any other event means connected.
io::Result<Unit> Socket::connect_timeout(const SocketAddr& addr, Duration timeout) const {
  NOLM_TRY(set_nonblocking(true));
  CSocketAddr c = socket_addr_to_c(addr);
  int r = ::connect(as_raw_fd(), c.as_ptr(), c.len);
  // Saved at once, because the calls behind set_nonblocking may overwrite errno.
  int connect_errno = r == -1 ? errno : 0;
  // The socket ends up blocking even if it was non-blocking on entry. If this step fails, its
  // error is returned in place of the connect result.
  NOLM_TRY(set_nonblocking(false));

  if (r == 0) return Ok();
  if (connect_errno != EINPROGRESS) return Err(io::Error::from_raw_os_error(connect_errno));

  if (timeout.is_zero()) return Err(io::Error::const_error(io::error::ZERO_DURATION_TIMEOUT));

  // The clock starts after the connect call, so only the waiting counts against the timeout.
  std::time::Instant start = std::time::Instant::now();
  ::pollfd pfd{as_raw_fd(), POLLOUT, 0};
  for (;;) {
    Duration elapsed = start.elapsed();
    // Checked before the subtraction below, so the remaining time is above zero there. With a 100
    // ms timeout and a signal after 40 ms, the next poll gets about 60 ms.
    if (elapsed >= timeout) return Err(io::Error::const_error(io::error::CONNECTION_TIMED_OUT));
    int n = ::poll(&pfd, 1, poll_millis(timeout - elapsed));
    if (n == -1) {
      io::Error e = io::Error::last_os_error();
      if (e.is_interrupted()) continue;
      return Err(static_cast<io::Error&&>(e));
    }
    // A poll that ran out isn't yet a timeout, as its limit was rounded down or capped at INT_MAX.
    // The loop goes back to the clock: 2.9 ms is waited as 2 ms and then a further poll of 1 ms.
    if (n == 0) continue;
    // Tested before success is assumed, because a refused connection can report POLLOUT together
    // with these bits.
    if (pfd.revents & (POLLHUP | POLLERR)) {
      Option<io::Error> pending = NOLM_TRY(take_error());
      if (pending.is_some()) return Err(*static_cast<Option<io::Error>&&>(pending));
      return Err(io::Error::const_error(io::error::NO_ERROR_AFTER_POLLHUP));
    }
    return Ok();
  }
}

io::Result<Socket> Socket::accept(::sockaddr* storage, ::socklen_t* len) const {
  // Only EINTR is repeated; other errors, such as EAGAIN on a non-blocking listener, go to the
  // caller.
  int fd = NOLM_TRY(cvt_r([&] { return ::accept4(as_raw_fd(), storage, len, SOCK_CLOEXEC); }));
  return Ok(Socket::from_raw_fd(fd));
}

// Both descriptors refer to one open socket, so options, non-blocking mode and shutdown set
// through one are seen through the other. Each is closed on its own.
io::Result<Socket> Socket::duplicate() const {
  FileDesc fd = NOLM_TRY(fd_.duplicate());
  return Ok(Socket(static_cast<FileDesc&&>(fd)));
}

// Zero is a success: the end of a stream, an empty datagram or an empty buffer. Past the check n
// is not negative, so the cast to usize keeps its value.
io::Result<usize> Socket::recv_with_flags(Slice<u8> buf, int flags) const {
  isize n = NOLM_TRY(cvt(cvt_size(::recv(as_raw_fd(), buf.ptr, buf.len, flags))));
  return Ok(usize(n));
}

io::Result<usize> Socket::recv_from_raw(Slice<u8> buf, int flags, ::sockaddr_storage* storage,
                                        ::socklen_t* len) const {
  isize n = NOLM_TRY(cvt(cvt_size(::recvfrom(as_raw_fd(), buf.ptr, buf.len, flags,
                                             reinterpret_cast<::sockaddr*>(storage), len))));
  return Ok(usize(n));
}

io::Result<::std::pair<usize, SocketAddr>> Socket::recv_from_with_flags(Slice<u8> buf,
                                                                        int flags) const {
  ::sockaddr_storage storage;
  // If the kernel writes no sender address, the family then reads as 0 and not as leftover stack
  // bytes.
  __builtin_memset(&storage, 0, sizeof storage);
  ::socklen_t len = sizeof storage;
  usize n = NOLM_TRY(recv_from_raw(buf, flags, &storage, &len));
  SocketAddr from = NOLM_TRY(socket_addr_from_c(&storage, len));
  return Ok(::std::pair<usize, SocketAddr>(n, from));
}

// The count may be less than buf.len, and sending the rest is up to the caller.
io::Result<usize> Socket::write(Slice<const u8> buf) const {
  isize n = NOLM_TRY(cvt(cvt_size(::send(as_raw_fd(), buf.ptr, buf.len, MSG_NOSIGNAL))));
  return Ok(usize(n));
}

io::Result<usize> Socket::write_vectored(Slice<const io::IoSlice> bufs) const {
  ::msghdr msg;
  __builtin_memset(&msg, 0, sizeof msg);
  // IoSlice is laid out as an iovec; sendmsg only reads the spans.
  msg.msg_iov = const_cast<::iovec*>(reinterpret_cast<const ::iovec*>(bufs.ptr));
  // The kernel refuses a longer list outright, so the excess is left off and shows up as a short
  // count. With a limit of 1024, a list of 1500 buffers offers the first 1024.
  msg.msg_iovlen = bufs.len < sys::fd::unix::MAX_IOV ? bufs.len : sys::fd::unix::MAX_IOV;
  isize n = NOLM_TRY(cvt(cvt_size(::sendmsg(as_raw_fd(), &msg, MSG_NOSIGNAL))));
  return Ok(usize(n));
}

io::Result<usize> Socket::send_to(Slice<const u8> buf, const SocketAddr& dst) const {
  CSocketAddr c = socket_addr_to_c(dst);
  return send_to_raw(buf, c.as_ptr(), c.len);
}

io::Result<usize> Socket::send_to_raw(Slice<const u8> buf, const ::sockaddr* dst,
                                      ::socklen_t len) const {
  isize n =
      NOLM_TRY(cvt(cvt_size(::sendto(as_raw_fd(), buf.ptr, buf.len, MSG_NOSIGNAL, dst, len))));
  return Ok(usize(n));
}

// The kernel also writes to msg: the address and control lengths and msg_flags, where MSG_TRUNC
// and MSG_CTRUNC tell of data that did not fit.
io::Result<usize> Socket::recv_msg(::msghdr& msg) const {
  isize n = NOLM_TRY(cvt(cvt_size(::recvmsg(as_raw_fd(), &msg, MSG_CMSG_CLOEXEC))));
  return Ok(usize(n));
}

io::Result<usize> Socket::send_msg(const ::msghdr& msg) const {
  isize n = NOLM_TRY(cvt(cvt_size(::sendmsg(as_raw_fd(), &msg, MSG_NOSIGNAL))));
  return Ok(usize(n));
}

io::Result<Unit> Socket::set_timeout(Option<Duration> timeout, int kind) const {
  ::timeval tv{0, 0};
  if (timeout.is_some()) {
    Duration d = *timeout;
    if (d.is_zero()) return Err(io::Error::const_error(io::error::ZERO_DURATION_TIMEOUT));
    u64 secs = d.as_secs();
    // Saturates, since a larger count would turn negative in the signed field.
    tv.tv_sec = secs > u64(INT64_MAX) ? INT64_MAX : ::time_t(secs);
    // Only the part below a second, rounded down: 2.5 s is stored as (2, 500000).
    tv.tv_usec = ::suseconds_t(d.subsec_micros());
    // A timeout under a microsecond would store (0, 0), which means none.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  }
  return setsockopt(*this, SOL_SOCKET, kind, tv);
}

io::Result<Option<Duration>> Socket::timeout(int kind) const {
  ::timeval tv = NOLM_TRY(getsockopt<::timeval>(*this, SOL_SOCKET, kind));
  if (tv.tv_sec == 0 && tv.tv_usec == 0) return Ok(Option<Duration>());
  // Microseconds stay below 1,000,000, so the product is at most 999,999,000 and fits in a u32.
  // The kernel keeps timeouts in its own clock ticks, so the value may differ slightly from the
  // one set.
  return Ok(Option<Duration>(Duration::new_(u64(tv.tv_sec), u32(tv.tv_usec) * 1000)));
}

io::Result<Unit> Socket::shutdown(std::net::Shutdown how) const {
  // The enumerators go to the kernel as they are, so their values must match SHUT_RD, SHUT_WR and
  // SHUT_RDWR.
  NOLM_TRY(cvt(::shutdown(as_raw_fd(), int(how))));
  return Ok();
}

io::Result<Option<io::Error>> Socket::take_error() const {
  // Reading SO_ERROR also clears it, so an error is reported once and a second call finds none
  // unless another has occurred.
  int raw = NOLM_TRY(get_int(*this, SOL_SOCKET, SO_ERROR));
  if (raw == 0) return Ok(Option<io::Error>());
  return Ok(Option<io::Error>(io::Error::from_raw_os_error(raw)));
}

io::Result<Unit> Socket::socket_addr_raw(::sockaddr* storage, ::socklen_t* len) const {
  NOLM_TRY(cvt(::getsockname(as_raw_fd(), storage, len)));
  return Ok();
}
io::Result<Unit> Socket::peer_addr_raw(::sockaddr* storage, ::socklen_t* len) const {
  NOLM_TRY(cvt(::getpeername(as_raw_fd(), storage, len)));
  return Ok();
}

namespace {
using NameFn = io::Result<Unit> (Socket::*)(::sockaddr*, ::socklen_t*) const;
// Shared by both address getters; the member pointer picks the system call. len goes in as the
// buffer's capacity and comes back as the record's size, which the conversion needs.
io::Result<SocketAddr> query_name(const Socket& s, NameFn f) {
  ::sockaddr_storage storage;
  __builtin_memset(&storage, 0, sizeof storage);
  ::socklen_t len = sizeof storage;
  NOLM_TRY((s.*f)(reinterpret_cast<::sockaddr*>(&storage), &len));
  return socket_addr_from_c(&storage, len);
}
}  // namespace

io::Result<SocketAddr> Socket::socket_addr() const {
  return query_name(*this, &Socket::socket_addr_raw);
}
io::Result<SocketAddr> Socket::peer_addr() const {
  return query_name(*this, &Socket::peer_addr_raw);
}

io::Result<Unit> Socket::set_passcred(bool on) const {
  return set_int(*this, SOL_SOCKET, SO_PASSCRED, on);
}
io::Result<bool> Socket::passcred() const {
  return get_bool(*this, SOL_SOCKET, SO_PASSCRED);
}
io::Result<Unit> Socket::set_mark(u32 mark) const {
  // The cast keeps all 32 bits: 0xFFFFFFFF travels as -1 and is the same mark to the kernel.
  return set_int(*this, SOL_SOCKET, SO_MARK, int(mark));
}

io::Result<Unit> Socket::set_linger(Option<Duration> linger) const {
  ::linger l{0, 0};
  if (linger.is_some()) {
    // Some(0) differs from none: (1, 0) makes closing a TCP socket reset the connection, while (0,
    // 0) restores the default close. A duration under a second also gives (1, 0).
    l.l_onoff = 1;
    l.l_linger = int(linger->as_secs());  // truncated to 32 bits
  }
  return setsockopt(*this, SOL_SOCKET, SO_LINGER, l);
}
io::Result<Option<Duration>> Socket::linger() const {
  ::linger l = NOLM_TRY(getsockopt<::linger>(*this, SOL_SOCKET, SO_LINGER));
  if (l.l_onoff == 0) return Ok(Option<Duration>());
  // Going through u32 avoids sign extension: a stored -1 reads as 4294967295 seconds, the low 32
  // bits that set_linger wrote.
  return Ok(Option<Duration>(Duration::from_secs(u64(u32(l.l_linger)))));
}

io::Result<Unit> Socket::set_nodelay(bool on) const {
  return set_int(*this, IPPROTO_TCP, TCP_NODELAY, on);
}
io::Result<bool> Socket::nodelay() const {
  return get_bool(*this, IPPROTO_TCP, TCP_NODELAY);
}
// Not a lasting mode on Linux: the kernel may leave it again by itself, so a later read can differ
// from what was set.
io::Result<Unit> Socket::set_quickack(bool on) const {
  return set_int(*this, IPPROTO_TCP, TCP_QUICKACK, on);
}
io::Result<bool> Socket::quickack() const {
  return get_bool(*this, IPPROTO_TCP, TCP_QUICKACK);
}
io::Result<Unit> Socket::set_deferaccept(Duration accept) const {
  u64 secs = accept.as_secs();
  // The comparison is made in u64, before narrowing. Fractions are dropped, so 1.9 s is sent as 1.
  return set_int(*this, IPPROTO_TCP, TCP_DEFER_ACCEPT, secs > u64(INT_MAX) ? INT_MAX : int(secs));
}
io::Result<Duration> Socket::deferaccept() const {
  int secs = NOLM_TRY(get_int(*this, IPPROTO_TCP, TCP_DEFER_ACCEPT));
  return Ok(Duration::from_secs(u64(u32(secs))));
}

// No range check is made here; the kernel judges the value.
io::Result<Unit> Socket::set_ttl(u32 ttl) const {
  return set_int(*this, IPPROTO_IP, IP_TTL, int(ttl));
}
io::Result<u32> Socket::ttl() const {
  int v = NOLM_TRY(get_int(*this, IPPROTO_IP, IP_TTL));
  return Ok(u32(v));
}
// Has to be set before the socket is bound, as Linux refuses the change afterwards.
io::Result<Unit> Socket::set_only_v6(bool on) const {
  return set_int(*this, IPPROTO_IPV6, IPV6_V6ONLY, on);
}
io::Result<bool> Socket::only_v6() const {
  return get_bool(*this, IPPROTO_IPV6, IPV6_V6ONLY);
}
io::Result<Unit> Socket::set_broadcast(bool on) const {
  return set_int(*this, SOL_SOCKET, SO_BROADCAST, on);
}
io::Result<bool> Socket::broadcast() const {
  return get_bool(*this, SOL_SOCKET, SO_BROADCAST);
}
io::Result<Unit> Socket::set_multicast_ttl_v4(u32 ttl) const {
  return set_int(*this, IPPROTO_IP, IP_MULTICAST_TTL, int(ttl));
}
io::Result<u32> Socket::multicast_ttl_v4() const {
  int v = NOLM_TRY(get_int(*this, IPPROTO_IP, IP_MULTICAST_TTL));
  return Ok(u32(v));
}
io::Result<Unit> Socket::set_multicast_loop_v4(bool on) const {
  return set_int(*this, IPPROTO_IP, IP_MULTICAST_LOOP, on);
}
io::Result<bool> Socket::multicast_loop_v4() const {
  return get_bool(*this, IPPROTO_IP, IP_MULTICAST_LOOP);
}
io::Result<Unit> Socket::set_multicast_loop_v6(bool on) const {
  return set_int(*this, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
}
io::Result<bool> Socket::multicast_loop_v6() const {
  return get_bool(*this, IPPROTO_IPV6, IPV6_MULTICAST_LOOP);
}

namespace {
io::Result<Unit> membership_v4(const Socket& s, int name, const Ipv4Addr& group,
                               const Ipv4Addr& iface) {
  ::ip_mreq m;
  __builtin_memcpy(&m.imr_multiaddr, group.octets(), 4);
  __builtin_memcpy(&m.imr_interface, iface.octets(), 4);
  return setsockopt(s, IPPROTO_IP, name, m);
}
// Here the interface is an index in host byte order, not an address; 0 lets the kernel choose.
io::Result<Unit> membership_v6(const Socket& s, int name, const Ipv6Addr& group, u32 iface) {
  ::ipv6_mreq m;
  __builtin_memcpy(&m.ipv6mr_multiaddr, group.octets(), 16);
  m.ipv6mr_interface = iface;
  return setsockopt(s, IPPROTO_IPV6, name, m);
}
// The records aren't zeroed first, so the copied fields must fill them: 4 + 4 and 16 + 4 bytes.
// Padding would hand uninitialised bytes to the kernel.
static_assert(sizeof(::ip_mreq) == 8 && sizeof(::ipv6_mreq) == 20);
}  // namespace

io::Result<Unit> Socket::join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const {
  return membership_v4(*this, IP_ADD_MEMBERSHIP, group, iface);
}
io::Result<Unit> Socket::leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const {
  return membership_v4(*this, IP_DROP_MEMBERSHIP, group, iface);
}
io::Result<Unit> Socket::join_multicast_v6(const Ipv6Addr& group, u32 iface) const {
  return membership_v6(*this, IPV6_JOIN_GROUP, group, iface);
}
io::Result<Unit> Socket::leave_multicast_v6(const Ipv6Addr& group, u32 iface) const {
  return membership_v6(*this, IPV6_LEAVE_GROUP, group, iface);
}

io::Result<Unit> setsockopt_raw(const Socket& s, int level, int name, const void* value,
                                ::socklen_t len) {
  NOLM_TRY(cvt(::setsockopt(s.as_raw_fd(), level, name, value, len)));
  return Ok();
}

// Returns the size the kernel reports, which can be smaller than len. The getsockopt template
// drops it and relies on its zero-initialised value for bytes that weren't written.
io::Result<::socklen_t> getsockopt_raw(const Socket& s, int level, int name, void* value,
                                       ::socklen_t len) {
  ::socklen_t out = len;
  NOLM_TRY(cvt(::getsockopt(s.as_raw_fd(), level, name, value, &out)));
  return Ok(out);
}

}  // namespace nolm::std::sys::net::connection::socket
