#include "std/src/os/fd/owned.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/src/panicking.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::os::fd {

void assert_fd_not_minus_one(RawFd fd) {
  if (fd == -1) {
    static constexpr Location loc = Location::at("library/std/src/sys/fd/unix", 694, 23);
    core::panicking::panic("fd != -1", loc);
  }
}

io::Result<OwnedFd> BorrowedFd::try_clone_to_owned() const {
  RawFd fd = NOLM_TRY(sys::pal::unix::cvt(::fcntl(fd_, F_DUPFD_CLOEXEC, 3)));
  return Ok(OwnedFd(fd));
}

io::Result<OwnedFd> OwnedFd::try_clone() const {
  return as_fd().try_clone_to_owned();
}

void OwnedFd::close_now() {
  // The result is ignored on purpose: after EINTR the descriptor is already
  // released on Linux, and after EBADF there is nothing left to do.
  if (fd_ != -1) (void)::close(fd_);
  fd_ = -1;
}

}  // namespace nolm::std::os::fd

namespace nolm::core::fmt {

Result Debug<std::os::fd::OwnedFd>::fmt(const std::os::fd::OwnedFd& fd, Formatter& f) {
  return f.debug_struct_field1_finish("OwnedFd", "fd", fd.as_raw_fd());
}

Result Debug<std::os::fd::BorrowedFd>::fmt(const std::os::fd::BorrowedFd& fd, Formatter& f) {
  return f.debug_struct_field1_finish("BorrowedFd", "fd", fd.as_raw_fd());
}

}  // namespace nolm::core::fmt
