// `UCred`: the credentials of a process as the kernel passes them, the
// 12-byte `struct ucred` (process id, user id, group id). It is what
// `peer_cred` reports for the other end of a connected socket (the
// credentials it had when it connected or was created by socketpair), and
// the record carried by SCM_CREDENTIALS control messages.
#pragma once

#include <stddef.h>
#include <sys/socket.h>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::net::connection::socket {
class Socket;
}

namespace nolm::std::os::unix::net {

struct UCred {
  i32 pid;
  u32 uid;
  u32 gid;

  friend bool operator==(const UCred&, const UCred&) = default;
};
static_assert(sizeof(UCred) == 12 && offsetof(UCred, pid) == 0 && offsetof(UCred, uid) == 4 &&
              offsetof(UCred, gid) == 8);
static_assert(sizeof(UCred) == sizeof(::ucred));

// getsockopt(SOL_SOCKET, SO_PEERCRED). A failure, or an answer that is not
// a whole record, is the current error number.
NOLM_API io::Result<UCred> peer_cred(const sys::net::connection::socket::Socket& s);

}  // namespace nolm::std::os::unix::net

template <>
struct nolm::core::fmt::Debug<nolm::std::os::unix::net::UCred> {
  NOLM_API static Result fmt(const nolm::std::os::unix::net::UCred& c, Formatter& f);
};
