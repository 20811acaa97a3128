/*
 * Reads the credentials of a connected socket's other end from the kernel, and formats such a
 * record field by field for debug output.
 */
#include "std/src/os/unix/net/ucred.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "std/src/sys/net/connection/socket/socket.h"

namespace nolm::std::os::unix::net {

io::Result<UCred> peer_cred(const sys::net::connection::socket::Socket& s) {
  UCred cred{0, 0, 0};
  ::socklen_t len = sizeof cred;
  // `len` carries 12 in as the room available and comes back as the bytes written, which the next
  // check compares.
  int r = ::getsockopt(s.as_raw_fd(), SOL_SOCKET, SO_PEERCRED, &cred, &len);
  if (r != 0 || len != sizeof cred) return Err(io::Error::last_os_error());
  return Ok(cred);
}

}  // namespace nolm::std::os::unix::net

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::os::unix::net::UCred>::fmt(
    const nolm::std::os::unix::net::UCred& c, Formatter& f) {
  DebugStruct d = f.debug_struct("UCred");
  d.field("pid", c.pid);
  d.field("uid", c.uid);
  d.field("gid", c.gid);
  return d.finish();
}
