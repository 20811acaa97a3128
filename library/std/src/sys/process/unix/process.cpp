/*
 * Waits for a child, signals it and drains its two output pipes. Waiting and signalling go through
 * the pidfd when the process has one and through the pid otherwise. Both wait methods store the
 * final status in `status_`, and from then on waits answer from it and signals do nothing. `read2`
 * is independent of that state and works only on the descriptors it is given.
 */
#include "std/src/sys/process/unix/process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "std/src/sys/pal/unix/cvt.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace nolm::std::sys::process::unix {

namespace {
constexpr long SYS_PIDFD_OPEN = 434;
constexpr long SYS_PIDFD_SEND_SIGNAL = 424;
}  // namespace

io::Result<FileDesc> pidfd_open(i32 pid, u32 flags) {
  long fd = NOLM_TRY(pal::unix::cvt(::syscall(SYS_PIDFD_OPEN, pid, flags)));
  return Ok(FileDesc::from_raw_fd(static_cast<RawFd>(fd)));
}

io::Result<Unit> pidfd_send_signal(RawFd pidfd, i32 signal) {
  NOLM_TRY(pal::unix::cvt(::syscall(SYS_PIDFD_SEND_SIGNAL, pidfd, signal, nullptr, 0)));
  return Ok();
}

io::Result<Option<ExitStatus>> pidfd_waitid(RawFd pidfd, i32 flags) {
  siginfo_t info;
  ::memset(&info, 0, sizeof info);
  // A signal handler without SA_RESTART interrupts a blocking waitid;
  // the child has not been reaped then, so waiting again is right.
  NOLM_TRY(pal::unix::cvt_r([&] {
    return ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, flags);
  }));
  // With WNOHANG, `waitid` also succeeds when no child is ready. The zeroed record then still has
  // pid 0, which is how "still running" is told from a result.
  if (info.si_pid == 0) return Ok(Option<ExitStatus>(None));
  return Ok(Option<ExitStatus>(ExitStatus(raw_status_from_siginfo(info.si_code, info.si_status))));
}

io::Result<ExitStatus> Process::wait() {
  // A child can be reaped only once, so repeated calls must answer from the stored status.
  if (status_.is_some()) return Ok(*status_);
  if (pidfd_.is_some()) {
    Option<ExitStatus> s = NOLM_TRY(pidfd_waitid(pidfd_->as_raw_fd(), WEXITED));
    // Without WNOHANG a successful wait has a record, so `s` holds a value here.
    status_ = *s;
    return Ok(*s);
  }
  int status = 0;
  NOLM_TRY(pal::unix::cvt_r([&] { return ::waitpid(pid_, &status, 0); }));
  status_ = ExitStatus(status);
  return Ok(*status_);
}

io::Result<Option<ExitStatus>> Process::try_wait() {
  if (status_.is_some()) return Ok(status_);
  if (pidfd_.is_some()) {
    Option<ExitStatus> s = NOLM_TRY(pidfd_waitid(pidfd_->as_raw_fd(), WEXITED | WNOHANG));
    // Stored only once the child has ended, so a running child is asked about again next time.
    if (s.is_some()) status_ = *s;
    return Ok(s);
  }
  int status = 0;
  pid_t r = NOLM_TRY(pal::unix::cvt(::waitpid(pid_, &status, WNOHANG)));
  // Zero means the child is still running. `status` is still 0 then, which would read as a
  // successful exit if it were stored.
  if (r == 0) return Ok(Option<ExitStatus>(None));
  status_ = ExitStatus(status);
  return Ok(status_);
}

io::Result<Unit> Process::send_signal(i32 signal) {
  // A reaped child's pid may already name another process.
  if (status_.is_some()) return Ok();
  if (pidfd_.is_some()) return pidfd_send_signal(pidfd_->as_raw_fd(), signal);
  NOLM_TRY(pal::unix::cvt(::kill(pid_, signal)));
  return Ok();
}

namespace {

// Reads what is there now; Ok(true) at end of file, Ok(false) when the
// descriptor would block.
io::Result<bool> read_available(const FileDesc& fd, Vec<u8>& buf) {
  io::Result<usize> r = fd.read_to_end(buf);
  if (r.is_ok()) return Ok(true);
  io::Error e = ::std::move(r).error();
  // An empty pipe whose writer is still open is not a failure; the caller goes back to polling.
  if (e.kind() == io::ErrorKind::WouldBlock) return Ok(false);
  return Err(::std::move(e));
}

}  // namespace

io::Result<Unit> read2(FileDesc out, Vec<u8>& out_buf, FileDesc err, Vec<u8>& err_buf) {
  // Both ends must be non-blocking: a read waiting for the end of one pipe would hang if the child
  // were itself blocked writing to the other, full one.
  NOLM_TRY(out.set_nonblocking(true));
  NOLM_TRY(err.set_nonblocking(true));
  pollfd fds[2];
  fds[0].fd = out.as_raw_fd();
  fds[0].events = POLLIN;
  fds[1].fd = err.as_raw_fd();
  fds[1].events = POLLIN;
  for (;;) {
    fds[0].revents = 0;
    fds[1].revents = 0;
    if (::poll(fds, 2, -1) == -1) {
      io::Error e = io::Error::last_os_error();
      if (e.is_interrupted()) continue;
      return Err(::std::move(e));
    }
    // Tests for any event, not just POLLIN, because a closed writer with no data left may report
    // only POLLHUP; the read then finds the end of file.
    if (fds[0].revents != 0 && NOLM_TRY(read_available(out, out_buf))) {
      // Only one stream is left, so a plain blocking read to its end can no longer starve the
      // other.
      NOLM_TRY(err.set_nonblocking(false));
      NOLM_TRY(err.read_to_end(err_buf));
      return Ok();
    }
    if (fds[1].revents != 0 && NOLM_TRY(read_available(err, err_buf))) {
      NOLM_TRY(out.set_nonblocking(false));
      NOLM_TRY(out.read_to_end(out_buf));
      return Ok();
    }
  }
}

}  // namespace nolm::std::sys::process::unix
