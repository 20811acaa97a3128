/*
 * Signals and waits for a process through its descriptor, and lets a `Child` lend that descriptor
 * or give it up. Both waits go through the same waitid call and differ only in whether they block.
 */
#include "std/src/os/unix/process.h"

#include <sys/wait.h>

#include "std/src/process.h"
#include "std/src/sys/process/unix/process.h"

namespace nolm::std::os::unix::process {

io::Result<Unit> PidFd::kill() const {
  return send_signal(9);
}

io::Result<Unit> PidFd::send_signal(i32 signal) const {
  return sys::process::unix::pidfd_send_signal(fd_.as_raw_fd(), signal);
}

io::Result<std::process::ExitStatus> PidFd::wait() const {
  Option<sys::process::unix::ExitStatus> s =
      NOLM_TRY(sys::process::unix::pidfd_waitid(fd_.as_raw_fd(), WEXITED));
  // Without WNOHANG a successful waitid has an ended process to report, so the option is read
  // without a check.
  return Ok(std::process::ExitStatus(*s));
}

io::Result<Option<std::process::ExitStatus>> PidFd::try_wait() const {
  Option<sys::process::unix::ExitStatus> s =
      NOLM_TRY(sys::process::unix::pidfd_waitid(fd_.as_raw_fd(), WEXITED | WNOHANG));
  // With WNOHANG, nothing to report means the process is still running, which is not an error.
  if (s.is_none()) return Ok(Option<std::process::ExitStatus>(None));
  return Ok(Option<std::process::ExitStatus>(std::process::ExitStatus(*s)));
}

io::Error no_pidfd_error() {
  static constexpr io::SimpleMessage NO_PIDFD{"no pidfd was created.",
                                              io::ErrorKind::Uncategorized};
  return io::Error::const_error(NO_PIDFD);
}

}  // namespace nolm::std::os::unix::process

namespace nolm::std::process {

io::Result<os::fd::BorrowedFd> Child::pidfd() const {
  if (handle_.pidfd().is_none()) return Err(os::unix::process::no_pidfd_error());
  return Ok(handle_.pidfd()->as_fd());
}

Result<os::unix::process::PidFd, Child> Child::into_pidfd() && {
  // Checked before any field changes, so a child without a descriptor goes back to the caller
  // whole, its streams included.
  if (handle_.pidfd().is_none()) return Err(::std::move(*this));
  stdin = None;
  stdout = None;
  stderr = None;
  return Ok(os::unix::process::PidFd(::std::move(*handle_.take_pidfd())));
}

}  // namespace nolm::std::process
