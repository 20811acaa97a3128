// A started child process: its pid, its process descriptor when one was
// made, and its wait status once it has been reaped.
//
// Once a wait has returned the status it is cached, and every later wait,
// try-wait or signal uses the cache: the pid may already belong to another
// process, so signalling a reaped child sends nothing and succeeds.
//
// With a process descriptor, waits use `waitid(P_PIDFD)` and signals
// `pidfd_send_signal`; without one, `waitpid` and `kill`. Both waits are
// retried on EINTR, so a signal handler of the program does not turn a
// wait into an error.
//
// `read2` collects two pipes at once without deadlock: both ends are made
// non-blocking and polled; whichever reaches end of file first lets the
// other be read to its end in blocking mode.
#pragma once

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/sys/process/unix/exit_status.h"

namespace nolm::std::sys::process::unix {

using fd::unix::FileDesc;
using ::nolm::alloc::vec::Vec;
using os::fd::RawFd;

// The pidfd system calls by number (the C library may lack wrappers).
NOLM_API io::Result<FileDesc> pidfd_open(i32 pid, u32 flags);
NOLM_API io::Result<Unit> pidfd_send_signal(RawFd pidfd, i32 signal);
// waitid(P_PIDFD, ...) with `flags`: the raw status, or nothing when
// WNOHANG found the process still running.
NOLM_API io::Result<Option<ExitStatus>> pidfd_waitid(RawFd pidfd, i32 flags);

class Process {
 public:
  Process(i32 pid, Option<FileDesc> pidfd)
      : pid_(pid), pidfd_(static_cast<Option<FileDesc>&&>(pidfd)) {}
  Process(Process&&) noexcept = default;
  Process& operator=(Process&&) noexcept = default;

  i32 id() const { return pid_; }
  const Option<FileDesc>& pidfd() const { return pidfd_; }
  Option<FileDesc> take_pidfd() { return pidfd_.take(); }
  Option<ExitStatus> cached_status() const { return status_; }

  NOLM_API io::Result<ExitStatus> wait();
  NOLM_API io::Result<Option<ExitStatus>> try_wait();
  io::Result<Unit> kill() { return send_signal(9); }
  NOLM_API io::Result<Unit> send_signal(i32 signal);

 private:
  Option<ExitStatus> status_;
  i32 pid_;
  Option<FileDesc> pidfd_;
};

// Reads `out` and `err` to their ends into the two buffers, whichever has
// data first; both descriptors are closed on return.
NOLM_API io::Result<Unit> read2(FileDesc out, Vec<u8>& out_buf, FileDesc err, Vec<u8>& err_buf);

}  // namespace nolm::std::sys::process::unix
