// UDP: `UdpSocket`, one datagram socket descriptor (close-on-exec, closed
// when dropped).
//
//   bind(addrs)          each address in turn: SOCK_DGRAM socket, bind (no
//                        address-reuse option)
//   connect(addrs)       fixes the peer for send/recv: connect(2), retried on
//                        EINTR, each address in turn
//   send / send_to       send(2) / sendto(2) with MSG_NOSIGNAL
//   recv / peek          recv(2), flags 0 / MSG_PEEK
//   recv_from/peek_from  recvfrom(2) with the sender's address
//
// `send_to` with a name sends to its first address only; a name with no
// addresses is "no addresses to send data to" (InvalidInput).
//
// Debug: `UdpSocket { addr: 127.0.0.1:5000, fd: 3 }` (addr only when it can
// be read).
#pragma once

#include <sys/socket.h>

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/time.h"
#include "std/src/io/error.h"
#include "std/src/net/socket_addr.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/net/connection/socket/socket.h"
#include "std/src/sys/net/connection/socket/wrapper.h"

namespace nolm::std::net {

using core::time::Duration;
using sys::net::Socket;

inline constexpr io::SimpleMessage NO_ADDRESSES_TO_SEND = {"no addresses to send data to",
                                                           io::ErrorKind::InvalidInput};

class UdpSocket : public sys::net::SocketOwner<UdpSocket>,
                  public sys::net::DataSocketOps<UdpSocket>,
                  public sys::net::DatagramSocketOps<UdpSocket>,
                  public sys::net::IpAddrOps<UdpSocket>,
                  public sys::net::IpSocketOps<UdpSocket> {
 public:
  explicit UdpSocket(Socket s) : SocketOwner(static_cast<Socket&&>(s)) {}

  template <ToSocketAddrs A>
  static io::Result<UdpSocket> bind(const A& addr) {
    return each_addr(addr, [](const SocketAddr& a) { return bind_addr(a); });
  }
  NOLM_API static io::Result<UdpSocket> bind_addr(const SocketAddr& addr);

  template <ToSocketAddrs A>
  io::Result<Unit> connect(const A& addr) const {
    return each_addr(addr, [this](const SocketAddr& a) { return connect_addr(a); });
  }
  io::Result<Unit> connect_addr(const SocketAddr& addr) const { return sock_.connect(addr); }

  io::Result<usize> send_to_addr(Slice<const u8> buf, const SocketAddr& dst) const {
    return sock_.send_to(buf, dst);
  }
  template <ToSocketAddrs A>
  io::Result<usize> send_to(Slice<const u8> buf, const A& dst) const {
    io::Result<SocketAddrs> addrs = to_socket_addrs(dst);
    if (addrs.is_err()) return Err(static_cast<io::Result<SocketAddrs>&&>(addrs).error());
    Option<SocketAddr> first = addrs.value().next();
    if (first.is_none()) return Err(io::Error::const_error(NO_ADDRESSES_TO_SEND));
    return sock_.send_to(buf, *first);
  }
  io::Result<::std::pair<usize, SocketAddr>> recv_from(Slice<u8> buf) const {
    return sock_.recv_from(buf);
  }
  io::Result<::std::pair<usize, SocketAddr>> peek_from(Slice<u8> buf) const {
    return sock_.peek_from(buf);
  }

  io::Result<Unit> set_broadcast(bool on) const { return sock_.set_broadcast(on); }
  io::Result<bool> broadcast() const { return sock_.broadcast(); }
  io::Result<Unit> set_multicast_loop_v4(bool on) const { return sock_.set_multicast_loop_v4(on); }
  io::Result<bool> multicast_loop_v4() const { return sock_.multicast_loop_v4(); }
  io::Result<Unit> set_multicast_ttl_v4(u32 ttl) const { return sock_.set_multicast_ttl_v4(ttl); }
  io::Result<u32> multicast_ttl_v4() const { return sock_.multicast_ttl_v4(); }
  io::Result<Unit> set_multicast_loop_v6(bool on) const { return sock_.set_multicast_loop_v6(on); }
  io::Result<bool> multicast_loop_v6() const { return sock_.multicast_loop_v6(); }
  io::Result<Unit> join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const {
    return sock_.join_multicast_v4(group, iface);
  }
  io::Result<Unit> leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& iface) const {
    return sock_.leave_multicast_v4(group, iface);
  }
  io::Result<Unit> join_multicast_v6(const Ipv6Addr& group, u32 iface) const {
    return sock_.join_multicast_v6(group, iface);
  }
  io::Result<Unit> leave_multicast_v6(const Ipv6Addr& group, u32 iface) const {
    return sock_.leave_multicast_v6(group, iface);
  }
};
static_assert(sizeof(UdpSocket) == 4);

NOLM_API core::fmt::Result debug_udp_socket(const UdpSocket& s, core::fmt::Formatter& f);

}  // namespace nolm::std::net

template <>
struct nolm::core::fmt::Debug<nolm::std::net::UdpSocket> {
  static Result fmt(const nolm::std::net::UdpSocket& s, Formatter& f) {
    return nolm::std::net::debug_udp_socket(s, f);
  }
};
