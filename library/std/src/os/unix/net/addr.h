// The address of a Unix-domain socket: a `sockaddr_un` record and the
// length the kernel (or `sockaddr_un` below) gave it.
//
// The kind follows from the length and the first path byte; `len` counts
// the 2-byte family field:
//
//   len == 2               unnamed (socketpair ends, unbound sockets)
//   sun_path[0] == 0       abstract: the name is sun_path[1 .. len - 2)
//   otherwise              pathname: the path is sun_path[0 .. len - 3),
//                          the terminating 0 excluded
//
// A path becomes a record with `sockaddr_un(path)`: no 0 byte inside
// ("paths must not contain interior null bytes"), fewer than 108 bytes
// ("path must be shorter than SUN_LEN"); the length is 2 + path + 1, or 2
// for the empty path. A record read back from the kernel goes through
// `from_parts`: a reported length of 0 means unnamed, a family other than
// AF_UNIX is "file descriptor did not correspond to a Unix socket".
//
// Debug: `(unnamed)`, `"/tmp/sock" (pathname)`, `"name" (abstract)` (the
// abstract name in the byte-string form, since it may hold any bytes).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <stddef.h>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "std/src/io/error.h"
#include "std/src/path.h"
#include "std/src/sys/net/connection/socket/socket.h"

namespace nolm::std::os::unix::net {

using path::Path;

inline constexpr usize SUN_PATH_OFFSET = offsetof(::sockaddr_un, sun_path);
static_assert(SUN_PATH_OFFSET == 2 && sizeof(::sockaddr_un) == 110);

// Abstract names are not file names, so their limit has a message of its own.
inline constexpr io::SimpleMessage ABSTRACT_NAME_TOO_LONG = {
    "abstract socket name must be shorter than SUN_LEN", io::ErrorKind::InvalidInput};

// A record for `path` and its length (see above for the two errors).
struct SockaddrUn {
  ::sockaddr_un addr;
  ::socklen_t len;
};
NOLM_API io::Result<SockaddrUn> sockaddr_un(Path path);

class SocketAddr {
 public:
  // The address `path` names (the errors of `sockaddr_un`).
  NOLM_API static io::Result<SocketAddr> from_pathname(Path path);
  // The abstract address `name` (any bytes, 0 included); a name of 108 bytes
  // or more does not fit after the leading 0.
  NOLM_API static io::Result<SocketAddr> from_abstract_name(Slice<const u8> name);
  // A record the kernel filled in, with the length it reported.
  NOLM_API static io::Result<SocketAddr> from_parts(const ::sockaddr_un& addr, ::socklen_t len);
  // Runs `f(sockaddr*, socklen_t*)` (getsockname, accept, ...) on a zeroed
  // record of full size and reads the result with `from_parts`.
  template <class F>
  static io::Result<SocketAddr> new_(F&& f) {
    ::sockaddr_un addr;
    __builtin_memset(&addr, 0, sizeof addr);
    ::socklen_t len = sizeof addr;
    NOLM_TRY(f(reinterpret_cast<::sockaddr*>(&addr), &len));
    return from_parts(addr, len);
  }

  bool is_unnamed() const { return len_ <= SUN_PATH_OFFSET; }
  NOLM_API Option<Path> as_pathname() const;
  NOLM_API Option<Slice<const u8>> as_abstract_name() const;

  const ::sockaddr_un& as_sockaddr() const { return addr_; }
  const ::sockaddr* as_ptr() const { return reinterpret_cast<const ::sockaddr*>(&addr_); }
  ::socklen_t len() const { return len_; }

 private:
  SocketAddr(const ::sockaddr_un& addr, ::socklen_t len) : addr_(addr), len_(len) {}
  // The bytes of sun_path covered by the length, name and terminator alike.
  Slice<const u8> path_bytes() const;

  ::sockaddr_un addr_;
  ::socklen_t len_;
};
static_assert(sizeof(SocketAddr) == 116 && alignof(SocketAddr) == 4);

NOLM_API core::fmt::Result debug_unix_socket_addr(const SocketAddr& a, core::fmt::Formatter& f);

// The address a Unix socket is bound to, and the one it is connected to.
NOLM_API io::Result<SocketAddr> local_addr_of(const sys::net::Socket& s);
NOLM_API io::Result<SocketAddr> peer_addr_of(const sys::net::Socket& s);
// The Debug form of a Unix socket: `name { fd: 3, local: .., peer: .. }`,
// each address shown where the socket has one, the peer's only with
// `with_peer`.
NOLM_API core::fmt::Result debug_socket(Str name, const sys::net::Socket& s, bool with_peer,
                                        core::fmt::Formatter& f);

}  // namespace nolm::std::os::unix::net

template <>
struct nolm::core::fmt::Debug<nolm::std::os::unix::net::SocketAddr> {
  static Result fmt(const nolm::std::os::unix::net::SocketAddr& a, Formatter& f) {
    return nolm::std::os::unix::net::debug_unix_socket_addr(a, f);
  }
};
