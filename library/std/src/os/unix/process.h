// Unix extensions of `std::process`.
//
// `CommandExt`, `ExitStatusExt` and `ChildExt` are CRTP mixins of the
// public types (as the stream interfaces are): `Command` derives from
// `CommandExt<Command>` and so offers
//
//   uid(id) gid(id) groups(list)   identity of the child (the user id is
//                                  set last; without a group list the
//                                  parent's supplementary groups are
//                                  dropped first)
//   process_group(pg)              setpgid(0, pg) in the child; 0 makes a
//                                  new group led by the child
//   setsid(on) chroot(dir)         a new session; a new root (and "/" as
//                                  working directory unless one is set)
//   arg0(name)                     the name the program sees for itself
//   pre_exec(f)                    closures run in the child, in order,
//                                  just before exec (fork path only;
//                                  they should keep to async-signal-safe
//                                  calls, though the environment may be
//                                  read and set: see PreExecFn)
//   create_pidfd(on)               ask for a process descriptor
//   exec()                         replace this process; returns the error
//
// Setters return the command, so they chain with the portable ones.
//
// `PidFd` owns a process descriptor (Linux): waiting and signalling
// through it never hits a reused pid.
#pragma once

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/owned.h"
#include "std/src/path.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/sys/process/unix/command.h"
#include "std/src/sys/process/unix/exit_status.h"

namespace nolm::std::process {
class ExitStatus;
}

namespace nolm::std::os::unix::process {

using sys::process::unix::PreExecFn;

template <class C>
class CommandExt {
 public:
#define NOLM_COMMAND_EXT_SETTER(name, Param, body) \
  C& name(Param value)& {                          \
    body;                                          \
    return static_cast<C&>(*this);                 \
  }                                                \
  C&& name(Param value)&& {                        \
    return ::std::move(name(value));               \
  }

  NOLM_COMMAND_EXT_SETTER(uid, u32, inner().uid(value))
  NOLM_COMMAND_EXT_SETTER(gid, u32, inner().gid(value))
  NOLM_COMMAND_EXT_SETTER(groups, Slice<const u32>, inner().groups(value))
  NOLM_COMMAND_EXT_SETTER(process_group, i32, inner().pgroup(value))
  NOLM_COMMAND_EXT_SETTER(setsid, bool, inner().setsid(value))
  NOLM_COMMAND_EXT_SETTER(chroot, path::Path, inner().chroot(value.as_os_str()))
  NOLM_COMMAND_EXT_SETTER(arg0, ffi::OsStr, inner().set_arg_0(value))
  NOLM_COMMAND_EXT_SETTER(create_pidfd, bool, inner().create_pidfd(value))
#undef NOLM_COMMAND_EXT_SETTER

  // Runs `f` (io::Result<Unit>()) in the child before exec.
  template <class F>
  C& pre_exec(F f) & {
    inner().pre_exec(PreExecFn::from(::std::move(f)));
    return static_cast<C&>(*this);
  }
  template <class F>
  C&& pre_exec(F f) && {
    return ::std::move(pre_exec(::std::move(f)));
  }

  // Replaces the current process with the command (standard streams
  // inherited unless configured). Returns only when that failed.
  io::Error exec() {
    return inner().exec(sys::process::unix::Stdio::inherit());
  }

 private:
  sys::process::unix::Command& inner() {
    return static_cast<C&>(*this).as_inner_mut();
  }
};

template <class S>
class ExitStatusExt {
 public:
  // The status with raw wait status `raw`.
  static S from_raw(i32 raw) { return S(sys::process::unix::ExitStatus(raw)); }
  Option<i32> signal() const { return inner().signal(); }
  bool core_dumped() const { return inner().core_dumped(); }
  Option<i32> stopped_signal() const { return inner().stopped_signal(); }
  bool continued() const { return inner().continued(); }
  i32 into_raw() const { return inner().into_raw(); }

 private:
  sys::process::unix::ExitStatus inner() const { return static_cast<const S&>(*this).as_inner(); }
};

// An owned process descriptor.
class PidFd {
 public:
  explicit PidFd(sys::fd::unix::FileDesc fd) : fd_(static_cast<sys::fd::unix::FileDesc&&>(fd)) {}
  static PidFd from(fd::OwnedFd fd) {
    return PidFd(sys::fd::unix::FileDesc(static_cast<fd::OwnedFd&&>(fd)));
  }

  fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
  fd::OwnedFd into_inner() && { return static_cast<sys::fd::unix::FileDesc&&>(fd_).into_inner(); }

  // Sends SIGKILL / `signal` through the descriptor.
  NOLM_API io::Result<Unit> kill() const;
  NOLM_API io::Result<Unit> send_signal(i32 signal) const;
  // Waits for the process to end (waitid, not retried on EINTR).
  NOLM_API io::Result<std::process::ExitStatus> wait() const;
  // The status if the process has ended, else nothing.
  NOLM_API io::Result<Option<std::process::ExitStatus>> try_wait() const;

 private:
  sys::fd::unix::FileDesc fd_;
};

// The error of `ChildExt::pidfd` for a child started without one.
NOLM_API io::Error no_pidfd_error();

}  // namespace nolm::std::os::unix::process

namespace nolm::core::fmt {
template <>
struct Debug<std::os::unix::process::PidFd> {
  static Result fmt(const std::os::unix::process::PidFd& p, Formatter& f) {
    i32 fd = p.as_raw_fd();
    return f.debug_tuple_field1_finish("PidFd", fd);
  }
};
}  // namespace nolm::core::fmt

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::os::unix::process::PidFd);
