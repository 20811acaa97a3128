// Starting a child: `posix_spawnp` (or `pidfd_spawnp`) when the command
// asks only for what spawn attributes can express, else fork and exec.
//
// The spawn path declines, in this order, when: a user or group id is set;
// the environment changed the search path and the program has no "/"
// (posix_spawnp would search the parent's PATH); there are pre-exec
// closures, supplementary groups or a change of root; a process descriptor
// is wanted and only the fork path can hand one over; the C library is
// older than 2.24 or of unknown version; a working directory is set and
// the C library has no add-chdir file action.
//
// On the fork path the child reports a failed exec over a close-on-exec
// socket pair: 4 bytes of error number (big-endian) and "NOEX". Exec
// closes the child's end, so 0 bytes received means the program started.
// When a process descriptor is wanted, the child first sends its own
// (opened with pidfd_open) as an SCM_RIGHTS message on the same pair.
//
// ENV_LOCK is held for reading across the fork or the spawn call, so no
// thread changes the environment while it is copied. The forked child
// resets its copy of the lock to unlocked before anything else uses it
// (see reset_env_lock_in_forked_child), and `do_exec` takes it only around
// the exec, after the pre-exec closures: a closure may read or set
// variables in the child, and in `exec` in the current process.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/rt.h"
#include "std/src/sys/env/unix.h"
#include "std/src/sys/pal/unix/cvt.h"
#include "std/src/sys/pal/unix/mod.h"
#include "std/src/sys/pal/unix/os.h"
#include "std/src/sys/process/unix/command.h"
#include "std/src/sys/process/unix/process.h"
#include "std/src/sys/process/unix/spawn.h"

extern "C" char** environ;

// C-library functions that older versions lack: weak references, null when
// absent. (A program may also provide its own, which then take their
// place.)
extern "C" {
__attribute__((weak)) int pidfd_spawnp(int* pidfd, const char* file,
                                       const posix_spawn_file_actions_t* actions,
                                       const posix_spawnattr_t* attrp, char* const argv[],
                                       char* const envp[]);
__attribute__((weak)) int pidfd_getpid(int pidfd);
__attribute__((weak)) int posix_spawn_file_actions_addchdir(posix_spawn_file_actions_t* actions,
                                                            const char* path);
}
extern "C" __attribute__((weak)) int posix_spawn_file_actions_addchdir_np(
    posix_spawn_file_actions_t* actions, const char* path) noexcept;

namespace nolm::std::sys::process::unix {

::std::atomic<u8> PIDFD_SUPPORTED{pidfd_support::UNKNOWN};

namespace {

using AddChdirFn = int (*)(posix_spawn_file_actions_t*, const char*);

AddChdirFn add_chdir_fn() {
  if (&posix_spawn_file_actions_addchdir_np != nullptr)
    return &posix_spawn_file_actions_addchdir_np;
  if (&posix_spawn_file_actions_addchdir != nullptr) return &posix_spawn_file_actions_addchdir;
  return nullptr;
}

io::Error os_error(int code) {
  return io::Error::from_raw_os_error(code);
}

// The error number an exec failure reports; EINVAL when there is none.
i32 report_errno(const io::Error& e) {
  Option<io::RawOsError> code = e.raw_os_error();
  return code.is_some() ? *code : EINVAL;
}

// Decides whether a pidfd can come straight from the spawn. An EMFILE
// while probing fails the whole spawn.
io::Result<u8> probe_pidfd_support() {
  u8 known = PIDFD_SUPPORTED.load(::std::memory_order_relaxed);
  if (known != pidfd_support::UNKNOWN) return Ok(known);
  io::Result<FileDesc> probe = pidfd_open(::getpid(), 0);
  u8 decided;
  if (probe.is_err()) {
    io::Error e = ::std::move(probe).error();
    if (e.raw_os_error() == Option<io::RawOsError>(EMFILE)) return Err(::std::move(e));
    decided = pidfd_support::UNAVAILABLE;
  } else if (&pidfd_getpid != nullptr && &pidfd_spawnp != nullptr &&
             pidfd_getpid(probe.value().as_raw_fd()) == ::getpid()) {
    decided = pidfd_support::SPAWN;
  } else {
    decided = pidfd_support::FORK;
  }
  PIDFD_SUPPORTED.store(decided, ::std::memory_order_relaxed);
  return Ok(decided);
}

// Kills the child behind `pidfd` and reaps it. A child that has already
// exited only needs the reaping; a wait that fails leaves nothing more
// this process could do about it.
void discard_child(const FileDesc& pidfd) {
  (void)pidfd_send_signal(pidfd.as_raw_fd(), SIGKILL);
  (void)pidfd_waitid(pidfd.as_raw_fd(), WEXITED);
}

// Destroys the spawn attributes and file actions on every path.
struct SpawnResources {
  posix_spawnattr_t attrs;
  posix_spawn_file_actions_t actions;
  bool have_attrs = false;
  bool have_actions = false;
  ~SpawnResources() {
    if (have_actions) ::posix_spawn_file_actions_destroy(&actions);
    if (have_attrs) ::posix_spawnattr_destroy(&attrs);
  }
};

// The spawn path: the child, an error, or nothing when it declines.
io::Result<Option<Process>> posix_spawn(Command& cmd, const ChildPipes& pipes,
                                        const Option<CStringArray>& envp) {
  // 1-3: what spawn attributes cannot express.
  if (cmd.get_uid().is_some() || cmd.get_gid().is_some()) return Ok(Option<Process>(None));
  if (cmd.env().have_changed_path()) {
    Slice<const u8> program = cmd.get_program_cstr().as_bytes();
    bool has_slash = program.len != 0 && ::memchr(program.ptr, '/', program.len) != nullptr;
    if (!has_slash) return Ok(Option<Process>(None));
  }
  if (cmd.get_closures().len != 0 || cmd.get_groups().is_some() || cmd.get_chroot().is_some())
    return Ok(Option<Process>(None));
  // 4: a process descriptor.
  if (cmd.get_create_pidfd()) {
    u8 support = NOLM_TRY(probe_pidfd_support());
    if (support == pidfd_support::FORK) return Ok(Option<Process>(None));
  }
  // 5: posix_spawnp reports exec failures properly from 2.24 on.
  Option<::std::pair<usize, usize>> version = pal::unix::os::glibc_version();
  if (version.is_none() || *version < ::std::pair<usize, usize>(2, 24))
    return Ok(Option<Process>(None));
  // 6: a working directory needs the add-chdir action.
  AddChdirFn add_chdir = nullptr;
  if (cmd.get_cwd().is_some()) {
    add_chdir = add_chdir_fn();
    if (add_chdir == nullptr) return Ok(Option<Process>(None));
  }

  SpawnResources res;
  if (int r = ::posix_spawnattr_init(&res.attrs); r != 0) return Err(os_error(r));
  res.have_attrs = true;
  if (int r = ::posix_spawn_file_actions_init(&res.actions); r != 0) return Err(os_error(r));
  res.have_actions = true;

  const ChildStdio* streams[3] = {&pipes.stdin, &pipes.stdout, &pipes.stderr};
  for (int target = 0; target < 3; ++target) {
    Option<RawFd> fd = streams[target]->fd();
    if (fd.is_none()) continue;
    if (int r = ::posix_spawn_file_actions_adddup2(&res.actions, *fd, target); r != 0)
      return Err(os_error(r));
  }
  if (add_chdir != nullptr) {
    if (int r = add_chdir(&res.actions, cmd.get_cwd()->as_ptr()); r != 0) return Err(os_error(r));
  }

  short flags = 0;
  if (cmd.get_pgroup().is_some()) {
    if (int r = ::posix_spawnattr_setpgroup(&res.attrs, *cmd.get_pgroup()); r != 0)
      return Err(os_error(r));
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (!pal::unix::on_broken_pipe_flag_used()) {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    if (int r = ::posix_spawnattr_setsigdefault(&res.attrs, &set); r != 0) return Err(os_error(r));
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (cmd.get_setsid()) flags |= 0x80;  // POSIX_SPAWN_SETSID
  if (int r = ::posix_spawnattr_setflags(&res.attrs, flags); r != 0) return Err(os_error(r));

  sys::env::EnvReadGuard env_lock;
  char* const* env = envp.is_some() ? envp->as_ptr() : environ;
  char* const* argv = cmd.get_argv().as_ptr();
  const char* program = cmd.get_program_cstr().as_ptr();

  if (cmd.get_create_pidfd() &&
      PIDFD_SUPPORTED.load(::std::memory_order_relaxed) == pidfd_support::SPAWN) {
    int pidfd = -1;
    int r = pidfd_spawnp(&pidfd, program, &res.actions, &res.attrs, argv, env);
    if (r == ENOSYS) {
      PIDFD_SUPPORTED.store(pidfd_support::FORK, ::std::memory_order_relaxed);
      return Ok(Option<Process>(None));
    }
    if (r != 0) return Err(os_error(r));
    FileDesc owned = FileDesc::from_raw_fd(pidfd);
    int pid = pidfd_getpid(pidfd);
    if (pid == -1) {
      io::Error e = io::Error::last_os_error();
      // The child runs, but without its pid the caller gets no handle:
      // end it and reap it through the descriptor, or it would be left
      // running and then a zombie.
      discard_child(owned);
      return Err(io::Error::new_text(
          e.kind(), "pidfd_spawnp succeeded but the child's PID could not be obtained"));
    }
    return Ok(Option<Process>(Process(pid, Option<FileDesc>(::std::move(owned)))));
  }

  pid_t pid = 0;
  if (int r = ::posix_spawnp(&pid, program, &res.actions, &res.attrs, argv, env); r != 0)
    return Err(os_error(r));
  return Ok(Option<Process>(Process(pid, None)));
}

// Child side: sends this process's own descriptor (when it can open one)
// to the parent. Anything but a clean send aborts.
void send_pidfd(RawFd sock) {
  io::Result<FileDesc> pidfd = pidfd_open(::getpid(), 0);
  char dummy = 0;
  iovec iov{&dummy, 0};
  alignas(cmsghdr) u8 control[CMSG_SPACE(sizeof(int))];
  ::memset(control, 0, sizeof control);
  msghdr msg;
  ::memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (pidfd.is_ok()) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* hdr = CMSG_FIRSTHDR(&msg);
    hdr->cmsg_level = SOL_SOCKET;
    hdr->cmsg_type = SCM_RIGHTS;
    hdr->cmsg_len = CMSG_LEN(sizeof(int));
    int fd = pidfd.value().as_raw_fd();
    ::memcpy(CMSG_DATA(hdr), &fd, sizeof fd);
  }
  io::Result<ssize_t> sent = pal::unix::cvt_r([&] { return ::sendmsg(sock, &msg, 0); });
  if (sent.is_err() || sent.value() != 0) {
    rt::rtabort(NOLM_FORMAT_ARGS("failed to communicate with parent process. {:?}", sent));
  }
}

// Parent side: the child's descriptor, or -1.
RawFd recv_pidfd(RawFd sock) {
  char dummy = 0;
  iovec iov{&dummy, 0};
  alignas(cmsghdr) u8 control[CMSG_SPACE(sizeof(int))];
  ::memset(control, 0, sizeof control);
  msghdr msg;
  ::memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  io::Result<ssize_t> r = pal::unix::cvt_r([&] { return ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC); });
  if (r.is_err()) return -1;
  if (msg.msg_controllen < sizeof(cmsghdr)) return -1;
  cmsghdr* hdr = CMSG_FIRSTHDR(&msg);
  if (hdr == nullptr || hdr->cmsg_level != SOL_SOCKET || hdr->cmsg_type != SCM_RIGHTS ||
      hdr->cmsg_len != CMSG_LEN(sizeof(int)))
    return -1;
  int fd = -1;
  ::memcpy(&fd, CMSG_DATA(hdr), sizeof fd);
  return fd;
}

// Waits for a child whose report was inconsistent, then panics with
// `message` (or the wait's own message when the wait fails).
[[noreturn]] void reap_and_panic(Process& p, Str message) {
  if (p.wait().is_err()) core::panicking::panic("wait() should either return Ok or panic");
  core::panicking::panic(message);
}

}  // namespace

// The child-side sequence; returns only the error that stopped it.
io::Error do_exec(Command& cmd, const ChildPipes& pipes, const Option<CStringArray>& envp) {
  const ChildStdio* streams[3] = {&pipes.stdin, &pipes.stdout, &pipes.stderr};
  for (int target = 0; target < 3; ++target) {
    Option<RawFd> fd = streams[target]->fd();
    if (fd.is_none()) continue;
    io::Result<int> r = pal::unix::cvt_r([&] { return ::dup2(*fd, target); });
    if (r.is_err()) return ::std::move(r).error();
  }
  if (cmd.get_groups().is_some()) {
    const Vec<u32>& groups = *cmd.get_groups();
    if (::setgroups(groups.len(), groups.as_slice().ptr) == -1) return io::Error::last_os_error();
  }
  if (cmd.get_gid().is_some() && ::setgid(*cmd.get_gid()) == -1) return io::Error::last_os_error();
  if (cmd.get_uid().is_some()) {
    // Drop the parent's supplementary groups unless a list was given.
    if (cmd.get_groups().is_none() && ::setgroups(0, nullptr) == -1 && errno != EPERM)
      return io::Error::last_os_error();
    if (::setuid(*cmd.get_uid()) == -1) return io::Error::last_os_error();
  }
  if (cmd.get_chroot().is_some() && ::chroot(cmd.get_chroot()->as_ptr()) == -1)
    return io::Error::last_os_error();
  if (cmd.get_cwd().is_some() && ::chdir(cmd.get_cwd()->as_ptr()) == -1)
    return io::Error::last_os_error();
  if (cmd.get_pgroup().is_some() && ::setpgid(0, *cmd.get_pgroup()) == -1)
    return io::Error::last_os_error();
  if (cmd.get_setsid() && ::setsid() == -1) return io::Error::last_os_error();
  if (!pal::unix::on_broken_pipe_flag_used() && ::signal(SIGPIPE, SIG_DFL) == SIG_ERR)
    return io::Error::last_os_error();
  for (PreExecFn& f : cmd.get_closures()) {
    io::Result<Unit> r = f();
    if (r.is_err()) return ::std::move(r).error();
  }
  // The closures ran without the environment lock (they may use the
  // environment themselves); the lock covers only the switch of `environ`
  // and the exec, which reads it.
  sys::env::EnvReadGuard env_lock;
  char** saved_environ = environ;
  if (envp.is_some()) environ = const_cast<char**>(envp->as_ptr());
  ::execvp(cmd.get_program_cstr().as_ptr(), cmd.get_argv().as_ptr());
  io::Error e = io::Error::last_os_error();
  if (envp.is_some()) environ = saved_environ;
  return e;
}

io::Result<::std::pair<Process, StdioPipes>> Command::spawn(const Stdio& default_,
                                                            bool needs_stdin) {
  static constexpr io::SimpleMessage NUL_ERROR{"nul byte found in provided data",
                                               io::ErrorKind::InvalidInput};
  Option<CStringArray> envp = capture_env();
  if (saw_nul()) return Err(io::Error::const_error(NUL_ERROR));
  auto io_pair = NOLM_TRY(setup_io(default_, needs_stdin));
  StdioPipes ours = ::std::move(io_pair.first);
  ChildPipes theirs = ::std::move(io_pair.second);

  Option<Process> spawned = NOLM_TRY(posix_spawn(*this, theirs, envp));
  if (spawned.is_some()) {
    theirs.close_owned();
    return Ok(::std::pair<Process, StdioPipes>(::std::move(*spawned), ::std::move(ours)));
  }

  // The fork path.
  int socks[2];
  NOLM_TRY(pal::unix::cvt(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socks)));
  FileDesc parent_end = FileDesc::from_raw_fd(socks[0]);
  FileDesc child_end = FileDesc::from_raw_fd(socks[1]);

  pid_t pid;
  {
    sys::env::EnvReadGuard env_lock;
    pid = ::fork();
    if (pid == 0) {
      // The child: no unwinding, no return into the caller.
      std::panicking::panic_count::set_always_abort();
      // Its copy of ENV_LOCK still counts this thread's read hold (and
      // those of threads that do not exist here): free it for the child.
      sys::env::reset_env_lock_in_forked_child();
      { FileDesc closing = ::std::move(parent_end); }
      if (get_create_pidfd()) send_pidfd(child_end.as_raw_fd());
      io::Error e = do_exec(*this, theirs, envp);
      u32 code = static_cast<u32>(report_errno(e));
      u8 bytes[8] = {u8(code >> 24), u8(code >> 16), u8(code >> 8), u8(code), 'N', 'O', 'E', 'X'};
      io::Result<usize> w = child_end.write(Slice<const u8>(bytes, 8));
      if (w.is_err() || w.value() != 8) {
        rt::rtabort("assertion failed: output.write(&bytes).is_ok()");
      }
      ::_exit(1);
    }
    if (pid == -1) return Err(io::Error::last_os_error());
  }
  { FileDesc closing = ::std::move(child_end); }

  Option<FileDesc> pidfd = None;
  if (get_create_pidfd()) {
    RawFd fd = recv_pidfd(parent_end.as_raw_fd());
    if (fd >= 0) pidfd = FileDesc::from_raw_fd(fd);
  }
  Process p(pid, ::std::move(pidfd));

  u8 bytes[8];
  for (;;) {
    ssize_t n = ::recv(parent_end.as_raw_fd(), bytes, 8, 0);
    if (n == 0) break;
    if (n == 8) {
      Slice<const u8> all(bytes, 8);
      bool tagged = ::memcmp(bytes + 4, "NOEX", 4) == 0;
      NOLM_ASSERT_EQ(tagged, true, "Validation on the CLOEXEC pipe failed: {:?}", all);
      i32 code =
          i32((u32(bytes[0]) << 24) | (u32(bytes[1]) << 16) | (u32(bytes[2]) << 8) | u32(bytes[3]));
      if (p.wait().is_err()) core::panicking::panic("wait() should either return Ok or panic");
      // The pidfd closes with `p`.
      return Err(io::Error::from_raw_os_error(code));
    }
    if (n == -1) {
      io::Error e = io::Error::last_os_error();
      if (e.is_interrupted()) continue;
      if (p.wait().is_err()) core::panicking::panic("wait() should either return Ok or panic");
      NOLM_PANIC("the CLOEXEC pipe failed: {:?}", e);
    }
    reap_and_panic(p, "short read on the CLOEXEC pipe");
  }
  theirs.close_owned();
  return Ok(::std::pair<Process, StdioPipes>(::std::move(p), ::std::move(ours)));
}

io::Error Command::exec(const Stdio& default_) {
  static constexpr io::SimpleMessage NUL_ERROR{"nul byte found in provided data",
                                               io::ErrorKind::InvalidInput};
  Option<CStringArray> envp = capture_env();
  if (saw_nul()) return io::Error::const_error(NUL_ERROR);
  auto io_pair = setup_io(default_, true);
  if (io_pair.is_err()) return ::std::move(io_pair).error();
  ChildPipes theirs = ::std::move(io_pair.value().second);
  // do_exec holds ENV_LOCK for reading around the exec itself.
  io::Error e = do_exec(*this, theirs, envp);
  theirs.close_owned();
  return e;
}

}  // namespace nolm::std::sys::process::unix
