// `UnixDatagram`: a Unix-domain datagram socket (AF_UNIX, SOCK_DGRAM), one
// close-on-exec descriptor closed when dropped.
//
//   bind(path) / bind_addr(addr)   socket, bind
//   unbound()                      socket only (sends from an unnamed address)
//   pair()                         socketpair(AF_UNIX, SOCK_DGRAM)
//   connect(path) / connect_addr   connect(2): the default destination and
//                                  the only accepted sender
//   send / recv / peek             send(MSG_NOSIGNAL) / recv(0 / MSG_PEEK)
//   send_to(buf, path)             sendto(MSG_NOSIGNAL) to that address
//   recv_from / peek_from          recvfrom with the sender's address
//
// Datagrams are never split: a receive into a buffer that is too short
// drops the rest of the datagram (the ancillary forms report that as
// `truncated`).
//
// Debug: `UnixDatagram { fd: 3, local: (unnamed) }` (local and peer only
// when they can be read).
#pragma once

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
#include "std/src/net/shutdown.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
#include "std/src/os/unix/net/addr.h"
#include "std/src/os/unix/net/ancillary.h"
#include "std/src/sys/net/connection/socket/socket.h"
#include "std/src/sys/net/connection/socket/wrapper.h"

namespace nolm::std::os::unix::net {

using core::time::Duration;
using std::net::Shutdown;
using sys::net::Socket;

class UnixDatagram : public sys::net::SocketOwner<UnixDatagram>,
                     public sys::net::DataSocketOps<UnixDatagram>,
                     public sys::net::DatagramSocketOps<UnixDatagram>,
                     public sys::net::ShutdownOps<UnixDatagram>,
                     public sys::net::UnixSocketOps<UnixDatagram> {
 public:
  explicit UnixDatagram(Socket s) : SocketOwner(static_cast<Socket&&>(s)) {}

  NOLM_API static io::Result<UnixDatagram> bind(Path path);
  NOLM_API static io::Result<UnixDatagram> bind_addr(const SocketAddr& addr);
  NOLM_API static io::Result<UnixDatagram> unbound();
  NOLM_API static io::Result<::std::pair<UnixDatagram, UnixDatagram>> pair();

  NOLM_API io::Result<Unit> connect(Path path) const;
  NOLM_API io::Result<Unit> connect_addr(const SocketAddr& addr) const;

  NOLM_API io::Result<usize> send_to(Slice<const u8> buf, Path path) const;
  io::Result<usize> send_to_addr(Slice<const u8> buf, const SocketAddr& addr) const {
    return sock_.send_to_raw(buf, addr.as_ptr(), addr.len());
  }
  io::Result<::std::pair<usize, SocketAddr>> recv_from(Slice<u8> buf) const {
    return recv_from_flags(buf, 0);
  }
  io::Result<::std::pair<usize, SocketAddr>> peek_from(Slice<u8> buf) const {
    return recv_from_flags(buf, MSG_PEEK);
  }

  // The byte count and whether the datagram was cut to fit (MSG_TRUNC).
  io::Result<::std::pair<usize, bool>> recv_vectored_with_ancillary(
      Slice<io::IoSliceMut> bufs, SocketAncillary& ancillary) const {
    RecvAncillary r = NOLM_TRY(net::recv_vectored_with_ancillary_from(sock_, bufs, ancillary));
    return Ok(::std::pair<usize, bool>(r.count, r.truncated));
  }
  io::Result<RecvAncillary> recv_vectored_with_ancillary_from(Slice<io::IoSliceMut> bufs,
                                                              SocketAncillary& ancillary) const {
    return net::recv_vectored_with_ancillary_from(sock_, bufs, ancillary);
  }
  io::Result<usize> send_vectored_with_ancillary(Slice<const io::IoSlice> bufs,
                                                 const SocketAncillary& ancillary) const {
    return net::send_vectored_with_ancillary_to(sock_, bufs, ancillary, None);
  }
  io::Result<usize> send_vectored_with_ancillary_to(Slice<const io::IoSlice> bufs,
                                                    const SocketAncillary& ancillary,
                                                    Path path) const {
    return net::send_vectored_with_ancillary_to(sock_, bufs, ancillary, path);
  }

  NOLM_API io::Result<SocketAddr> local_addr() const;
  NOLM_API io::Result<SocketAddr> peer_addr() const;

 private:
  NOLM_API io::Result<::std::pair<usize, SocketAddr>> recv_from_flags(Slice<u8> buf,
                                                                      int flags) const;
};
static_assert(sizeof(UnixDatagram) == 4);

NOLM_API core::fmt::Result debug_unix_datagram(const UnixDatagram& s, core::fmt::Formatter& f);

}  // namespace nolm::std::os::unix::net

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::os::unix::net::UnixDatagram);

template <>
struct nolm::core::fmt::Debug<nolm::std::os::unix::net::UnixDatagram> {
  static Result fmt(const nolm::std::os::unix::net::UnixDatagram& s, Formatter& f) {
    return nolm::std::os::unix::net::debug_unix_datagram(s, f);
  }
};
