// Processes: describing, starting and waiting for children, exit statuses,
// and ending the current process.
//
//   Output out = Command::new_("ls").arg("-l").current_dir("/tmp").output().unwrap();
//   Child child = Command::new_("sort").stdin(Stdio::piped()).stdout(Stdio::piped())
//                     .spawn().unwrap();
//   ExitStatus status = Command::new_("true").status().unwrap();
//
// A `Command` holds the program, its arguments, an overlay on the parent's
// environment, the working directory, the standard streams and (through
// the Unix extension, os/unix/process.h) identity, process group, session,
// root, pre-exec closures and a process-descriptor request. Programs run
// with argument vectors, never through a shell; a program without "/" is
// searched in PATH (the child's PATH when the command sets one). Every
// string goes to the C library as it is; one holding a 0 byte makes the
// spawn fail with "nul byte found in provided data" before anything starts.
//
// Standard streams not configured default to: inherited for `spawn` and
// `status`; pipes for `output` (whose stdin is /dev/null). Only the three
// standard descriptors reach a child: every descriptor the library makes
// is close-on-exec.
//
// `Child` is the running process with the parent's pipe ends. Dropping it
// neither waits for nor kills the process; `wait` reaps it (closing the
// stdin pipe first so the child sees end of input) and caches the status,
// after which `kill` sends nothing. `wait_with_output` reads stdout and
// stderr together, so a child filling both pipes cannot deadlock it.
//
// `exit` runs the shutdown step and the C library's exit; `abort` ends the
// process at once with SIGABRT.
#pragma once

#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"
#include "std/src/io/pipe.h"
#include "std/src/io/traits.h"
#include "std/src/os/fd/owned.h"
#include "std/src/os/unix/process.h"
#include "std/src/path.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/sys/process/unix/command.h"
#include "std/src/sys/process/unix/exit_status.h"
#include "std/src/sys/process/unix/process.h"

namespace nolm::std::process {

using ffi::OsStr;
using ::nolm::alloc::vec::Vec;
using sys::fd::unix::FileDesc;

// ---------------------------------------------------------------------------
// Exit statuses and codes

class ExitStatusError;

class ExitStatus : public os::unix::process::ExitStatusExt<ExitStatus> {
 public:
  explicit ExitStatus(sys::process::unix::ExitStatus inner) : inner_(inner) {}

  bool success() const { return inner_.success(); }
  // The exit code; nothing when a signal ended (or stopped) the process.
  Option<i32> code() const { return inner_.code(); }
  NOLM_API Result<Unit, ExitStatusError> exit_ok() const;

  sys::process::unix::ExitStatus as_inner() const { return inner_; }
  friend bool operator==(ExitStatus a, ExitStatus b) { return a.inner_ == b.inner_; }

 private:
  sys::process::unix::ExitStatus inner_;
};
static_assert(sizeof(ExitStatus) == 4);

// An unsuccessful status. Displays "process exited unsuccessfully: " and
// the status.
class ExitStatusError {
 public:
  explicit ExitStatusError(sys::process::unix::ExitStatusError inner) : inner_(inner) {}
  // Raw status `raw`, which must not be 0 (0 panics).
  NOLM_API static ExitStatusError from_raw(i32 raw);

  // The exit code (never 0) when the process exited; nothing for a signal.
  Option<i32> code() const { return inner_.code(); }
  ExitStatus into_status() const { return ExitStatus(inner_.into_status()); }
  i32 into_raw() const { return inner_.into_raw(); }
  Option<i32> signal() const { return into_status().signal(); }
  friend bool operator==(ExitStatusError a, ExitStatusError b) { return a.inner_ == b.inner_; }

 private:
  sys::process::unix::ExitStatusError inner_;
};
static_assert(sizeof(ExitStatusError) == 4);

// The status a program gives back to its parent.
class ExitCode {
 public:
  static const ExitCode SUCCESS;
  static const ExitCode FAILURE;
  static constexpr ExitCode from(u8 code) { return ExitCode(code); }

  constexpr u8 to_u8() const { return code_; }
  constexpr i32 to_i32() const { return code_; }
  // `exit` with the code.
  [[noreturn]] NOLM_API void exit_process() const;
  friend constexpr bool operator==(ExitCode a, ExitCode b) { return a.code_ == b.code_; }

 private:
  constexpr explicit ExitCode(u8 code) : code_(code) {}
  u8 code_;
};
inline constexpr ExitCode ExitCode::SUCCESS = ExitCode(0);
inline constexpr ExitCode ExitCode::FAILURE = ExitCode(1);
static_assert(sizeof(ExitCode) == 1);

// What `output` collected.
struct Output {
  ExitStatus status;
  Vec<u8> stdout;
  Vec<u8> stderr;

  // This output when the status is success; else the status as an error.
  NOLM_API Result<Output, ExitStatusError> exit_ok() &&;
};

// ---------------------------------------------------------------------------
// The child's streams

// The write end of the child's stdin pipe.
class ChildStdin : public io::Write<ChildStdin> {
 public:
  explicit ChildStdin(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  io::Result<usize> write(Slice<const u8> buf) const { return fd_.write(buf); }
  io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const {
    return fd_.write_vectored(bufs);
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() const { return Ok(); }
  os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
  os::fd::OwnedFd into_owned_fd() && { return static_cast<FileDesc&&>(fd_).into_inner(); }

 private:
  FileDesc fd_;
};

// The read end of the child's stdout (`ChildStdout`) or stderr
// (`ChildStderr`) pipe.
template <int Which>
class ChildReader : public io::Read<ChildReader<Which>> {
 public:
  explicit ChildReader(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
  io::Result<usize> read(Slice<u8> buf) const { return fd_.read(buf); }
  io::Result<Unit> read_buf(io::BorrowedCursor& cursor) const { return fd_.read_buf(cursor); }
  io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs) const {
    return fd_.read_vectored(bufs);
  }
  bool is_read_vectored() const { return true; }
  io::Result<usize> read_to_end(Vec<u8>& buf) const { return fd_.read_to_end(buf); }
  os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
  os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
  os::fd::OwnedFd into_owned_fd() && { return static_cast<FileDesc&&>(fd_).into_inner(); }
  FileDesc into_inner() && { return static_cast<FileDesc&&>(fd_); }

 private:
  FileDesc fd_;
};
using ChildStdout = ChildReader<1>;
using ChildStderr = ChildReader<2>;

// ---------------------------------------------------------------------------
// Standard-stream configuration

class Stdio {
 public:
  // A new pipe; the parent's end appears in the `Child`.
  static Stdio piped() { return Stdio(sys::process::unix::Stdio::make_pipe()); }
  // The parent's own stream.
  static Stdio inherit() { return Stdio(sys::process::unix::Stdio::inherit()); }
  // /dev/null.
  static Stdio null() { return Stdio(sys::process::unix::Stdio::null()); }
  // The given descriptor, which the child receives and this value owns
  // until then.
  static Stdio from(os::fd::OwnedFd fd) {
    return Stdio(sys::process::unix::Stdio::from_fd(static_cast<os::fd::OwnedFd&&>(fd)));
  }
  // Another child's pipe end (for pipelines) or one end of a pipe.
  static Stdio from(ChildStdin&& s) { return from(static_cast<ChildStdin&&>(s).into_owned_fd()); }
  static Stdio from(ChildStdout&& s) { return from(static_cast<ChildStdout&&>(s).into_owned_fd()); }
  static Stdio from(ChildStderr&& s) { return from(static_cast<ChildStderr&&>(s).into_owned_fd()); }
  static Stdio from(io::PipeReader&& p) {
    return from(os::fd::OwnedFd::from_raw_fd(static_cast<io::PipeReader&&>(p).into_raw_fd()));
  }
  static Stdio from(io::PipeWriter&& p) {
    return from(os::fd::OwnedFd::from_raw_fd(static_cast<io::PipeWriter&&>(p).into_raw_fd()));
  }

  sys::process::unix::Stdio into_inner() && { return ::std::move(inner_); }

 private:
  explicit Stdio(sys::process::unix::Stdio inner) : inner_(::std::move(inner)) {}
  sys::process::unix::Stdio inner_;
};

// ---------------------------------------------------------------------------
// The child

class Child {
 public:
  Child(sys::process::unix::Process handle, sys::process::unix::StdioPipes pipes);

  // The parent's pipe ends, when piped.
  Option<ChildStdin> stdin;
  Option<ChildStdout> stdout;
  Option<ChildStderr> stderr;

  u32 id() const { return static_cast<u32>(handle_.id()); }
  // SIGKILL; nothing is sent once the child has been reaped.
  io::Result<Unit> kill() { return handle_.kill(); }
  io::Result<Unit> send_signal(i32 signal) { return handle_.send_signal(signal); }
  // Closes the stdin pipe, then waits.
  NOLM_API io::Result<ExitStatus> wait();
  NOLM_API io::Result<Option<ExitStatus>> try_wait();
  // Closes stdin, reads stdout and stderr to their ends, waits.
  NOLM_API io::Result<Output> wait_with_output() &&;

  // Linux: the process descriptor, or "no pidfd was created.".
  NOLM_API io::Result<os::fd::BorrowedFd> pidfd() const;
  // Linux: the process descriptor as an owner (the stream handles are
  // closed), or this child back when it has none.
  NOLM_API Result<os::unix::process::PidFd, Child> into_pidfd() &&;

  const sys::process::unix::Process& as_inner() const { return handle_; }

 private:
  sys::process::unix::Process handle_;
};

// ---------------------------------------------------------------------------
// The command

class Command : public os::unix::process::CommandExt<Command> {
 public:
  NOLM_API static Command new_(OsStr program);

#define NOLM_COMMAND_SETTER(signature, call, body) \
  Command& signature& {                            \
    body;                                          \
    return *this;                                  \
  }                                                \
  Command&& signature&& {                          \
    return ::std::move(call);                      \
  }

  NOLM_COMMAND_SETTER(arg(OsStr a), arg(a), inner_.arg(a))
  NOLM_COMMAND_SETTER(env(OsStr key, OsStr value), env(key, value),
                      inner_.env_mut().set(key, value))
  NOLM_COMMAND_SETTER(env_remove(OsStr key), env_remove(key), inner_.env_mut().remove(key))
  NOLM_COMMAND_SETTER(env_clear(), env_clear(), inner_.env_mut().clear())
  NOLM_COMMAND_SETTER(current_dir(path::Path dir), current_dir(dir), inner_.cwd(dir.as_os_str()))
  NOLM_COMMAND_SETTER(stdin(Stdio s), stdin(::std::move(s)),
                      inner_.stdin(::std::move(s).into_inner()))
  NOLM_COMMAND_SETTER(stdout(Stdio s), stdout(::std::move(s)),
                      inner_.stdout(::std::move(s).into_inner()))
  NOLM_COMMAND_SETTER(stderr(Stdio s), stderr(::std::move(s)),
                      inner_.stderr(::std::move(s).into_inner()))
#undef NOLM_COMMAND_SETTER

  // Each item of `args` (anything with `next()` giving OS strings, or a
  // range) as one more argument.
  template <class R>
  Command& args(const R& items) & {
    for (const auto& a : items) inner_.arg(OsStr(a));
    return *this;
  }
  template <class R>
  Command&& args(const R& items) && {
    return ::std::move(args(items));
  }
  Command& args(::std::initializer_list<OsStr> items) & {
    for (OsStr a : items) inner_.arg(a);
    return *this;
  }
  Command&& args(::std::initializer_list<OsStr> items) && {
    return ::std::move(args(items));
  }

  // Starts the child; unconfigured streams are inherited.
  NOLM_API io::Result<Child> spawn();
  // Runs the child to its end with pipes for stdout and stderr (and
  // /dev/null for stdin) unless configured, and collects both.
  NOLM_API io::Result<Output> output();
  // Runs the child to its end with inherited streams.
  NOLM_API io::Result<ExitStatus> status();

  OsStr get_program() const {
    return inner_.get_program();
  }
  sys::process::unix::CommandArgs get_args() const {
    return inner_.get_args();
  }
  sys::process::unix::CommandEnvs get_envs() const {
    return inner_.get_envs();
  }
  Option<path::Path> get_current_dir() const {
    return inner_.get_current_dir();
  }

  const sys::process::unix::Command& as_inner() const {
    return inner_;
  }
  sys::process::unix::Command& as_inner_mut() {
    return inner_;
  }

 private:
  explicit Command(OsStr program) : inner_(program) {}
  sys::process::unix::Command inner_;
};

using CommandArgs = sys::process::unix::CommandArgs;
using CommandEnvs = sys::process::unix::CommandEnvs;

// ---------------------------------------------------------------------------
// The current process

// getpid() / getppid().
NOLM_API u32 id();
NOLM_API u32 parent_id();

// Runs the shutdown step, passes the exit guard and calls the C library's
// exit(code). The calling thread's destructors do not run.
[[noreturn]] NOLM_API void exit(i32 code);
// Ends the process at once with SIGABRT.
[[noreturn]] NOLM_API void abort();

NOLM_API core::fmt::Result display_exit_status_error(ExitStatusError e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_output(const Output& o, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_child(const Child& c, core::fmt::Formatter& f);

}  // namespace nolm::std::process

extern "C" [[noreturn]] NOLM_API void __nolm_abort();

namespace nolm::core::fmt {
template <>
struct Display<std::process::ExitStatus> {
  static Result fmt(const std::process::ExitStatus& s, Formatter& f) {
    return std::sys::process::unix::display_exit_status(s.as_inner(), f);
  }
};
template <>
struct Debug<std::process::ExitStatus> {
  static Result fmt(const std::process::ExitStatus& s, Formatter& f) {
    return f.debug_tuple_field1_finish("ExitStatus", s.as_inner());
  }
};
template <>
struct Display<std::process::ExitStatusError> {
  static Result fmt(const std::process::ExitStatusError& e, Formatter& f) {
    return std::process::display_exit_status_error(e, f);
  }
};
template <>
struct Debug<std::process::ExitStatusError> {
  static Result fmt(const std::process::ExitStatusError& e, Formatter& f) {
    return f.debug_tuple_field1_finish("ExitStatusError", e.into_status());
  }
};
template <>
struct Debug<std::process::ExitCode> {
  static Result fmt(const std::process::ExitCode& c, Formatter& f) {
    struct Inner {
      static Result fmt(const void* p, Formatter& f) {
        return f.debug_tuple_field1_finish("unix_exit_status", *static_cast<const u8*>(p));
      }
    };
    u8 code = c.to_u8();
    return f.debug_tuple_field1_finish("ExitCode", DebugRef(&code, &Inner::fmt));
  }
};
template <>
struct Debug<std::process::Output> {
  static Result fmt(const std::process::Output& o, Formatter& f) {
    return std::process::debug_output(o, f);
  }
};
template <>
struct Debug<std::process::Child> {
  static Result fmt(const std::process::Child& c, Formatter& f) {
    return std::process::debug_child(c, f);
  }
};
template <>
struct Debug<std::process::ChildStdin> {
  static Result fmt(const std::process::ChildStdin&, Formatter& f) {
    return f.debug_struct("ChildStdin").finish_non_exhaustive();
  }
};
template <>
struct Debug<std::process::ChildStdout> {
  static Result fmt(const std::process::ChildStdout&, Formatter& f) {
    return f.debug_struct("ChildStdout").finish_non_exhaustive();
  }
};
template <>
struct Debug<std::process::ChildStderr> {
  static Result fmt(const std::process::ChildStderr&, Formatter& f) {
    return f.debug_struct("ChildStderr").finish_non_exhaustive();
  }
};
template <>
struct Debug<std::process::Stdio> {
  static Result fmt(const std::process::Stdio&, Formatter& f) {
    return f.debug_struct("Stdio").finish_non_exhaustive();
  }
};
template <>
struct Debug<std::process::Command> {
  static Result fmt(const std::process::Command& c, Formatter& f) {
    return std::sys::process::unix::debug_command(c.as_inner(), f);
  }
};
}  // namespace nolm::core::fmt

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::process::ChildStdin);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::process::ChildStdout);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::process::ChildStderr);
