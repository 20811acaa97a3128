/*
 * Collects how a child process is to be started and turns it into the C strings, environment block
 * and descriptors a launch needs. The setters convert text to C strings at once; a string with an
 * inner 0 byte sets `saw_nul_` instead of failing there, and `capture_env` reports into the same
 * flag, so it has to be checked after both. Environment edits are only recorded, and are merged
 * with the parent's variables on capture. `setup_io` opens or copies the stream descriptors and
 * splits them into parent and child ends. The Debug forms at the end read the recorded state
 * without changing it.
 */
#include "std/src/sys/process/unix/command.h"

#include <fcntl.h>

#include <utility>

#include "alloc/src/string.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/tuple.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/env.h"
#include "std/src/io/pipe.h"
#include "std/src/sys/pal/unix/cvt.h"
#include "std/src/sys/pal/common/small_c_string.h"

namespace nolm::std::sys::process::unix {

namespace {

// What every string holding a 0 byte is replaced with.
constexpr Str STRING_WITH_NUL = "<string-with-nul>";

// The unwrap cannot fail, since the literal has no inner 0 byte.
CString string_with_nul() {
  return CString::new_(STRING_WITH_NUL).unwrap();
}

}  // namespace

// ---------------------------------------------------------------------------
// CStringArray

CStringArray::CStringArray(usize capacity) : ptrs_(Vec<char*>::with_capacity(capacity)) {
  // The closing null pointer is present from the start, so the storage is in the form of a C argv
  // or envp even when empty. `ptrs_` is thus one longer than the number of strings: two strings
  // give a length of 3.
  ptrs_.push(nullptr);
}

CStr CStringArray::get(usize i, const Location& loc) const {
  // The slice leaves out the closing null, so an index equal to the string count is out of range
  // rather than yielding a null `CStr`.
  Slice<char* const> live(ptrs_.as_slice().ptr, ptrs_.len() - 1);
  return CStr::from_ptr(live.at(i, loc));
}

// The new string takes the slot of the old closing null, and a fresh null goes after it.
// `into_raw` passes ownership to the array; `set` and `release` take it back with `from_raw`.
void CStringArray::push(CString s) {
  usize last = ptrs_.len() - 1;
  ptrs_.data()[last] = ::std::move(s).into_raw();
  ptrs_.push(nullptr);
}

void CStringArray::set(usize i, CString s) {
  // The bound excludes the closing null: overwriting that slot would leave the list without an
  // end.
  NOLM_ASSERT(i < ptrs_.len() - 1);
  char*& slot = ptrs_.data()[i];
  // `old` owns the replaced string and frees it on return, when the slot already holds the new
  // pointer.
  CString old = CString::from_raw(slot);
  slot = ::std::move(s).into_raw();
}

void CStringArray::release() {
  // A moved-from array has no elements at all.
  for (char* p : ptrs_.as_slice())
    if (p != nullptr) CString old = CString::from_raw(p);
  // Emptying the list drops the freed pointers, so a second release finds nothing to free.
  ptrs_.clear();
}

// ---------------------------------------------------------------------------
// CommandEnv

namespace {
bool is_path(OsStr key) {
  return key == OsStr("PATH");
}
}  // namespace

void CommandEnv::set(OsStr key, OsStr value) {
  if (is_path(key)) saw_path_ = true;
  vars_.insert(key.to_os_string(), Option<OsString>(value.to_os_string()));
}

// With a cleared environment nothing is inherited, so dropping the recorded entry is enough.
// Otherwise a None value is stored as a mark that the inherited variable must go.
void CommandEnv::remove(OsStr key) {
  if (is_path(key)) saw_path_ = true;
  if (clear_) {
    vars_.remove(key.to_os_string());
  } else {
    vars_.insert(key.to_os_string(), Option<OsString>(None));
  }
}

// Earlier settings and removal marks are dropped too; only variables set after this call reach the
// child. `saw_path_` keeps its value.
void CommandEnv::clear() {
  clear_ = true;
  vars_.clear();
}

// Returns None when no change was recorded. Otherwise the parent's variables go in first and the
// recorded changes are laid over them, so a recorded value replaces an inherited one.
Option<CStringArray> CommandEnv::capture_if_changed(bool& saw_nul) const {
  if (is_unchanged()) return None;
  BTreeMap<OsString, OsString> result;
  if (!clear_) {
    std::env::VarsOs parent = std::env::vars_os();
    for (auto kv = parent.next(); kv.is_some(); kv = parent.next())
      result.insert(::std::move(kv->first), ::std::move(kv->second));
  }
  for (auto item : vars_) {
    if (item.value.is_some()) {
      result.insert(OsString(item.key), OsString(*item.value));
    } else {
      result.remove(item.key);
    }
  }
  // One more than the number of variables, for the closing null.
  CStringArray envp(result.len() + 1);
  for (auto item : result) {
    Slice<const u8> k = item.key.as_os_str().as_bytes();
    Slice<const u8> v = item.value.as_os_str().as_bytes();
    Vec<u8> entry = Vec<u8>::from(k);
    // Room for the '=', the value and the 0 byte that ends the C string: key "A" with value "bc"
    // needs 4 bytes after the key.
    entry.reserve_exact(v.len + 2);
    entry.push(u8('='));
    entry.extend_from_slice(v);
    Result<CString, ::nolm::alloc::ffi::NulError> c = CString::new_(::std::move(entry));
    if (c.is_err()) {
      // The bad entry is left out and the rest still captured; only the flag tells the caller that
      // the block is incomplete.
      saw_nul = true;
      continue;
    }
    envp.push(::std::move(c).value());
  }
  return envp;
}

// ---------------------------------------------------------------------------
// Stdio

void Stdio::release() {
  // Only the `Fd` kind owns its descriptor, which the temporary closes. Falling back to `Inherit`
  // keeps a second call from closing the same number again.
  if (kind_ == Kind::Fd) OwnedFd closing = OwnedFd::from_raw_fd(fd_);
  kind_ = Kind::Inherit;
}

void ChildStdio::close() {
  if (kind_ == Kind::Owned) FileDesc closing = FileDesc::from_raw_fd(fd_);
  kind_ = Kind::Inherit;
}

namespace {

io::Result<FileDesc> open_dev_null(bool readable) {
  // `readable` is the child's view: true for its stdin. Close-on-exec keeps this descriptor itself
  // from leaking into an executed program.
  int flags = (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
  int fd = NOLM_TRY(pal::unix::cvt_r([&] { return ::open("/dev/null", flags, 0666); }));
  return Ok(FileDesc::from_raw_fd(fd));
}

io::Result<FileDesc> dup_fd(RawFd fd) {
  // The 3 asks for the lowest free number from 3 up, so the copy cannot land on 0, 1 or 2, the
  // numbers of the standard streams.
  int copy = NOLM_TRY(pal::unix::cvt(::fcntl(fd, F_DUPFD_CLOEXEC, 3)));
  return Ok(FileDesc::from_raw_fd(copy));
}

// One stream: the child side and the parent's end, if any.
io::Result<::std::pair<ChildStdio, Option<FileDesc>>> to_child_stdio(const Stdio& s,
                                                                     bool readable) {
  using Pair = ::std::pair<ChildStdio, Option<FileDesc>>;
  switch (s.kind()) {
    case Stdio::Kind::Inherit:
      return Ok(Pair(ChildStdio::inherit(), None));
    case Stdio::Kind::Null:
      return Ok(Pair(ChildStdio::owned(NOLM_TRY(open_dev_null(readable))), None));
    case Stdio::Kind::MakePipe: {
      io::Pipe pipe = NOLM_TRY(io::anon_pipe());
      FileDesc reader = FileDesc::from_raw_fd(::std::move(pipe.first).into_raw_fd());
      FileDesc writer = FileDesc::from_raw_fd(::std::move(pipe.second).into_raw_fd());
      // The child reads from its stdin and writes to the other two, so the parent keeps the
      // opposite end.
      if (readable)
        return Ok(
            Pair(ChildStdio::owned(::std::move(reader)), Option<FileDesc>(::std::move(writer))));
      return Ok(
          Pair(ChildStdio::owned(::std::move(writer)), Option<FileDesc>(::std::move(reader))));
    }
    case Stdio::Kind::Fd:
      // A descriptor above 2 is passed by number and stays owned by `s`, which must outlive its
      // use. One in 0..=2 is copied, as it could be overwritten while the child's streams are put
      // in place: with stdout set to 2 and stderr to 1, filling 1 first would lose the source for
      // 2.
      if (s.raw_fd() > 2) return Ok(Pair(ChildStdio::explicit_fd(s.raw_fd()), None));
      return Ok(Pair(ChildStdio::owned(NOLM_TRY(dup_fd(s.raw_fd()))), None));
    case Stdio::Kind::StaticFd:
      return Ok(Pair(ChildStdio::owned(NOLM_TRY(dup_fd(s.raw_fd()))), None));
  }
  core::panicking::panic("internal error: entered unreachable code");
}

}  // namespace

// ---------------------------------------------------------------------------
// Command

CString Command::os2c(OsStr s) {
  Result<CString, ::nolm::alloc::ffi::NulError> c = CString::new_(s.as_bytes());
  if (c.is_ok()) return ::std::move(c).value();
  // The placeholder lets building go on; the flag is what shows that the command is not the one
  // asked for.
  saw_nul_ = true;
  return string_with_nul();
}

Command::Command(OsStr program) : argv_(2) {
  // The program is kept apart from argv[0], so `set_arg_0` changes the name the child sees but not
  // what is run.
  program_ = os2c(program);
  argv_.push(CString(program_));
}

void Command::arg(OsStr arg) {
  argv_.push(os2c(arg));
}

void Command::set_arg_0(OsStr arg) {
  argv_.set(0, os2c(arg));
}

void Command::cwd(OsStr dir) {
  cwd_ = os2c(dir);
}

void Command::chroot(OsStr dir) {
  chroot_ = os2c(dir);
  // Without a directory of its own the child would keep a working directory outside the new root.
  // One chosen earlier stays, and a later `cwd` replaces this default.
  if (cwd_.is_none()) cwd_ = CString::new_(Str("/")).unwrap();
}

void Command::groups(Slice<const u32> groups) {
  // An empty slice is stored as an empty list, which differs from groups not being set.
  groups_ = Vec<u32>::from(groups);
}

void Command::pre_exec(PreExecFn f) {
  closures_.push(::std::move(f));
}

Option<CStringArray> Command::capture_env() {
  return env_.capture_if_changed(saw_nul_);
}

io::Result<::std::pair<StdioPipes, ChildPipes>> Command::setup_io(const Stdio& default_,
                                                                  bool needs_stdin) const {
  Stdio null = Stdio::null();
  // An unset stdin falls back to the default only if the caller needs it, else to /dev/null; unset
  // stdout and stderr take the default in either case.
  const Stdio& in = stdin_.is_some() ? *stdin_ : (needs_stdin ? default_ : null);
  const Stdio& out = stdout_.is_some() ? *stdout_ : default_;
  const Stdio& err = stderr_.is_some() ? *stderr_ : default_;
  // Each pair owns what it made: an early return closes them all.
  auto their_in = NOLM_TRY(to_child_stdio(in, true));
  auto their_out = NOLM_TRY(to_child_stdio(out, false));
  auto their_err = NOLM_TRY(to_child_stdio(err, false));
  StdioPipes ours{::std::move(their_in.second), ::std::move(their_out.second),
                  ::std::move(their_err.second)};
  ChildPipes theirs{::std::move(their_in.first), ::std::move(their_out.first),
                    ::std::move(their_err.first)};
  return Ok(::std::pair<StdioPipes, ChildPipes>(::std::move(ours), ::std::move(theirs)));
}

// ---------------------------------------------------------------------------
// Debug forms

namespace {

struct CStrDebug {
  CStr s;
};
struct NameText {
  OsStr name;
};

}  // namespace
}  // namespace nolm::std::sys::process::unix

namespace nolm::core::fmt {
template <>
struct Debug<std::sys::process::unix::CStrDebug> {
  static Result fmt(const std::sys::process::unix::CStrDebug& c, Formatter& f) {
    return alloc::ffi::c_str::debug_c_str(c.s, f);
  }
};
}  // namespace nolm::core::fmt

namespace nolm::std::sys::process::unix {

namespace {

// The half-open range front..back of an argv, shared by the printing of whole arrays and of partly
// consumed argument iterators.
struct ArgvList {
  const CStringArray* argv;
  usize front;
  usize back;
};

}  // namespace
}  // namespace nolm::std::sys::process::unix

namespace nolm::core::fmt {
template <>
struct Debug<std::sys::process::unix::ArgvList> {
  static Result fmt(const std::sys::process::unix::ArgvList& a, Formatter& f) {
    DebugList list = f.debug_list();
    for (usize i = a.front; i < a.back; ++i)
      list.entry(std::sys::process::unix::CStrDebug{a.argv->get(i)});
    return list.finish();
  }
};

Result Debug<std::sys::process::unix::CStringArray>::fmt(
    const std::sys::process::unix::CStringArray& a, Formatter& f) {
  return Debug<std::sys::process::unix::ArgvList>::fmt({&a, 0, a.len()}, f);
}

Result Debug<std::sys::process::unix::CommandArgs>::fmt(
    const std::sys::process::unix::CommandArgs& a, Formatter& f) {
  return Debug<std::sys::process::unix::ArgvList>::fmt({a.argv_, a.front_, a.back_}, f);
}

Result Debug<std::sys::process::unix::CommandEnv>::fmt(const std::sys::process::unix::CommandEnv& e,
                                                       Formatter& f) {
  return f.debug_struct_field2_finish("CommandEnv", "clear", e.is_cleared(), "vars", e.vars());
}

Result Debug<std::sys::process::unix::CommandEnvs>::fmt(
    const std::sys::process::unix::CommandEnvs& e, Formatter& f) {
  struct Remaining {
    const std::sys::process::unix::CommandEnvs* envs;
  };
  struct RemainingDebug {
    static Result fmt(const void* p, Formatter& f) {
      // Iterating over a copy prints what remains without advancing the caller's iterator.
      std::sys::process::unix::CommandEnvs copy = *static_cast<const Remaining*>(p)->envs;
      DebugList list = f.debug_list();
      for (auto item = copy.next(); item.is_some(); item = copy.next()) list.entry(*item);
      return list.finish();
    }
  };
  Remaining r{&e};
  return f.debug_struct_field1_finish("CommandEnvs", "iter", DebugRef(&r, &RemainingDebug::fmt));
}

}  // namespace nolm::core::fmt

namespace nolm::std::sys::process::unix {

namespace {

core::fmt::Result write_lossy(OsStr s, core::fmt::Formatter& f) {
  ::nolm::alloc::string::CowStr text = s.to_string_lossy();
  return f.write_str(text.as_str());
}

// Prints a shell-like line such as: cd "/tmp" && env -u HOME LANG="C" "ls" "-l". Variable names
// are written lossily and unquoted, so the text is for reading, not for exact replay.
core::fmt::Result debug_shell(const Command& c, core::fmt::Formatter& f) {
  using core::fmt::Debug;
  if (c.get_cwd().is_some()) {
    NOLM_TRY(f.write_str("cd "));
    NOLM_TRY(alloc::ffi::c_str::debug_c_str(c.get_cwd()->as_c_str(), f));
    NOLM_TRY(f.write_str(" && "));
  }
  const CommandEnv& env = c.env();
  if (env.is_cleared()) {
    NOLM_TRY(f.write_str("env -i "));
  } else {
    // Removals come in a pass of their own because `env` takes its options before the assignments;
    // `any` makes the word appear once. A cleared environment holds no removal marks, so it skips
    // this.
    bool any = false;
    for (auto item : env.vars()) {
      if (item.value.is_some()) continue;
      if (!any) NOLM_TRY(f.write_str("env "));
      any = true;
      NOLM_TRY(f.write_str("-u "));
      NOLM_TRY(write_lossy(item.key.as_os_str(), f));
      NOLM_TRY(f.write_str(" "));
    }
  }
  for (auto item : env.vars()) {
    if (item.value.is_none()) continue;
    NOLM_TRY(write_lossy(item.key.as_os_str(), f));
    NOLM_TRY(f.write_str("="));
    NOLM_TRY(Debug<OsStr>::fmt(item.value->as_os_str(), f));
    NOLM_TRY(f.write_str(" "));
  }
  const CStringArray& argv = c.get_argv();
  // The real program is shown in brackets only when argv[0] was changed, as in ["/bin/sh"] "sh".
  if (!(c.get_program_cstr().as_c_str() == argv.get(0))) {
    NOLM_TRY(f.write_str("["));
    NOLM_TRY(alloc::ffi::c_str::debug_c_str(c.get_program_cstr().as_c_str(), f));
    NOLM_TRY(f.write_str("] "));
  }
  NOLM_TRY(alloc::ffi::c_str::debug_c_str(argv.get(0), f));
  for (usize i = 1; i < argv.len(); ++i) {
    NOLM_TRY(f.write_str(" "));
    NOLM_TRY(alloc::ffi::c_str::debug_c_str(argv.get(i), f));
  }
  return core::fmt::ok();
}

}  // namespace

core::fmt::Result debug_command(const Command& c, core::fmt::Formatter& f) {
  // The alternate form lists the fields; optional settings appear only when set, while
  // `create_pidfd` is printed in any case.
  if (!f.alternate()) return debug_shell(c, f);
  core::fmt::DebugStruct s = f.debug_struct("Command");
  CStrDebug program{c.get_program_cstr().as_c_str()};
  s.field("program", program);
  ArgvList args{&c.get_argv(), 0, c.get_argv().len()};
  s.field("args", args);
  if (!c.env().is_unchanged()) s.field("env", c.env());
  Option<CStrDebug> cwd = None;
  if (c.get_cwd().is_some()) cwd = CStrDebug{c.get_cwd()->as_c_str()};
  if (cwd.is_some()) s.field("cwd", *cwd);
  if (c.get_uid().is_some()) s.field("uid", *c.get_uid());
  if (c.get_gid().is_some()) s.field("gid", *c.get_gid());
  if (c.get_groups().is_some()) s.field("groups", *c.get_groups());
  if (c.get_stdin().is_some()) s.field("stdin", *c.get_stdin());
  if (c.get_stdout().is_some()) s.field("stdout", *c.get_stdout());
  if (c.get_stderr().is_some()) s.field("stderr", *c.get_stderr());
  if (c.get_pgroup().is_some()) s.field("pgroup", *c.get_pgroup());
  bool pidfd = c.get_create_pidfd();
  s.field("create_pidfd", pidfd);
  return s.finish();
}

}  // namespace nolm::std::sys::process::unix
