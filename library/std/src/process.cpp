/*
 * Turns a configured command into a running child process, collects what it writes, and converts
 * how it ended into a status or an error. The three ways of starting a command share one inner
 * spawn call and differ in the default streams passed to it and in how long they stay with the
 * child. Pipe ends returned by the spawn move into the child object, whose waiting methods close
 * or drain them before reaping. The rest formats these results and ends the current process,
 * either after a cleanup step or at once.
 */
#include "std/src/process.h"

#include <unistd.h>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/panicking.h"
#include "core/src/str/str.h"
#include "lang/format_args.h"
#include "std/src/rt.h"
#include "std/src/sys/pal/unix/abort.h"
#include "std/src/sys/pal/unix/os.h"

namespace nolm::std::process {

// ---------------------------------------------------------------------------
// Statuses

Result<Unit, ExitStatusError> ExitStatus::exit_ok() const {
  // Relies on success() holding for raw status 0, because the error below is built directly and
  // does not pass the zero check in from_raw.
  if (success()) return Ok();
  return Err(ExitStatusError(sys::process::unix::ExitStatusError(inner_.into_raw())));
}

ExitStatusError ExitStatusError::from_raw(i32 raw) {
  if (raw == 0)
    core::panicking::panic(
        "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error");
  return ExitStatusError(sys::process::unix::ExitStatusError(raw));
}

// The code is a u8, so 0 to 255 reaches the parent unchanged.
void ExitCode::exit_process() const {
  exit(static_cast<i32>(code_));
}

Result<Output, ExitStatusError> Output::exit_ok() && {
  Result<Unit, ExitStatusError> r = status.exit_ok();
  // The error carries only the status; the collected bytes are not moved out of this Output.
  if (r.is_err()) return Err(r.error());
  return Ok(::std::move(*this));
}

core::fmt::Result display_exit_status_error(ExitStatusError e, core::fmt::Formatter& f) {
  NOLM_TRY(f.write_str("process exited unsuccessfully: "));
  return sys::process::unix::display_exit_status(e.into_status().as_inner(), f);
}

namespace {

// A byte vector as a quoted string when it is UTF-8, else as its bytes.
struct BytesOrText {
  // Borrowed, so the vector must outlive the formatting call.
  const Vec<u8>* bytes;
  static core::fmt::Result fmt(const void* p, core::fmt::Formatter& f) {
    const Vec<u8>& v = *static_cast<const BytesOrText*>(p)->bytes;
    // The whole vector must be valid: a single 0xff byte makes all of it print as bytes.
    auto text = core::str::from_utf8(v.as_slice());
    if (text.is_ok()) return core::fmt::Debug<Str>::fmt(text.value(), f);
    return core::fmt::Debug<Vec<u8>>::fmt(v, f);
  }
};

}  // namespace

core::fmt::Result debug_output(const Output& o, core::fmt::Formatter& f) {
  // These wrappers stay on the stack until the finish call returns, since DebugRef is given their
  // addresses.
  BytesOrText out{&o.stdout};
  BytesOrText err{&o.stderr};
  return f.debug_struct_field3_finish("Output", "status", o.status, "stdout",
                                      core::fmt::DebugRef(&out, &BytesOrText::fmt), "stderr",
                                      core::fmt::DebugRef(&err, &BytesOrText::fmt));
}

core::fmt::Result debug_child(const Child& c, core::fmt::Formatter& f) {
  return f.debug_struct("Child")
      .field("stdin", c.stdin)
      .field("stdout", c.stdout)
      .field("stderr", c.stderr)
      .finish_non_exhaustive();
}

// ---------------------------------------------------------------------------
// The child

Child::Child(sys::process::unix::Process handle, sys::process::unix::StdioPipes pipes)
    : stdin(None), stdout(None), stderr(None), handle_(::std::move(handle)) {
  // A stream that was not piped has no end here and stays None.
  if (pipes.stdin.is_some()) stdin = ChildStdin(::std::move(*pipes.stdin));
  if (pipes.stdout.is_some()) stdout = ChildStdout(::std::move(*pipes.stdout));
  if (pipes.stderr.is_some()) stderr = ChildStderr(::std::move(*pipes.stderr));
}

io::Result<ExitStatus> Child::wait() {
  stdin = None;
  sys::process::unix::ExitStatus s = NOLM_TRY(handle_.wait());
  return Ok(ExitStatus(s));
}

io::Result<Option<ExitStatus>> Child::try_wait() {
  // Unlike wait, this leaves stdin open, so a child reading to end of input can keep giving None
  // until the caller drops stdin.
  Option<sys::process::unix::ExitStatus> s = NOLM_TRY(handle_.try_wait());
  if (s.is_none()) return Ok(Option<ExitStatus>(None));
  return Ok(Option<ExitStatus>(ExitStatus(*s)));
}

io::Result<Output> Child::wait_with_output() && {
  stdin = None;
  Vec<u8> out;
  Vec<u8> err;
  Option<ChildStdout> o = stdout.take();
  Option<ChildStderr> e = stderr.take();
  // Only two open pipes need the joint read; a single one can be drained on its own. A read error
  // panics, while a failed wait is returned.
  if (o.is_some() && e.is_some()) {
    sys::process::unix::read2(::std::move(*o).into_inner(), out, ::std::move(*e).into_inner(), err)
        .unwrap();
  } else if (o.is_some()) {
    o->read_to_end(out).unwrap();
  } else if (e.is_some()) {
    e->read_to_end(err).unwrap();
  }
  o = None;
  e = None;
  ExitStatus status = NOLM_TRY(wait());
  return Ok(Output{status, ::std::move(out), ::std::move(err)});
}

// ---------------------------------------------------------------------------
// The command

Command Command::new_(OsStr program) {
  return Command(program);
}

io::Result<Child> Command::spawn() {
  auto spawned = NOLM_TRY(inner_.spawn(sys::process::unix::Stdio::inherit(), true));
  return Ok(Child(::std::move(spawned.first), ::std::move(spawned.second)));
}

io::Result<Output> Command::output() {
  auto spawned = NOLM_TRY(inner_.spawn(sys::process::unix::Stdio::make_pipe(), false));
  // A child that exits with code 3 still gives Ok here; the caller checks the status or calls
  // exit_ok.
  return Child(::std::move(spawned.first), ::std::move(spawned.second)).wait_with_output();
}

io::Result<ExitStatus> Command::status() {
  auto spawned = NOLM_TRY(inner_.spawn(sys::process::unix::Stdio::inherit(), true));
  Child child(::std::move(spawned.first), ::std::move(spawned.second));
  return child.wait();
}

// ---------------------------------------------------------------------------
// The current process

u32 id() {
  return static_cast<u32>(::getpid());
}

u32 parent_id() {
  // The value can change during a run, as an orphaned process gets a new parent.
  return static_cast<u32>(::getppid());
}

void exit(i32 code) {
  // Must come first, because the call below does not return.
  rt::cleanup();
  sys::pal::unix::os::exit(code);
}

void abort() {
  // Skips rt::cleanup, unlike exit.
  sys::pal::unix::abort_internal();
}

}  // namespace nolm::std::process

extern "C" void __nolm_abort() {
  nolm::std::process::abort();
}
