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
#include "std/src/sys/net/connection/socket/wrapper.h"

namespace nolm::std::os::unix::net {

using core::time::Duration;
using std::net::Shutdown;
using sys::net::Socket;

class UnixStream : public sys::net::SocketOwner<UnixStream>,
                   public sys::net::StreamSocketOps<UnixStream>,
                   public sys::net::DataSocketOps<UnixStream>,
                   public sys::net::ShutdownOps<UnixStream>,
                   public sys::net::UnixSocketOps<UnixStream> {
 public:
  explicit UnixStream(Socket s) : SocketOwner(static_cast<Socket&&>(s)) {}

  // Connects to the socket bound at `path` (the address errors of
  // `sockaddr_un` come first).
  NOLM_API static io::Result<UnixStream> connect(Path path);
  NOLM_API static io::Result<UnixStream> connect_addr(const SocketAddr& addr);
  // Two connected, unnamed ends.
  NOLM_API static io::Result<::std::pair<UnixStream, UnixStream>> pair();

  NOLM_API io::Result<SocketAddr> local_addr() const;
  NOLM_API io::Result<SocketAddr> peer_addr() const;
  io::Result<UCred> peer_cred() const { return net::peer_cred(sock_); }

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
