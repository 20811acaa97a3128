// The platform command: everything a spawn needs, held ready in C form.
//
// The program and every argument become C strings as soon as they are
// given and sit in a null-terminated pointer array (`CStringArray`), so
// the child side of a fork needs no allocation. A string holding a 0 byte
// is stored as "<string-with-nul>" and remembered in `saw_nul`; the
// command can still be inspected and printed, and spawning it fails with
// "nul byte found in provided data".
//
// The environment is an overlay on the parent's (`CommandEnv`): an ordered
// map from name to value or to "removed", plus `clear` (start empty) and
// `saw_path` (the overlay touched "PATH"), which together decide whether
// the C library's own PATH search can still be used.
//
// Standard streams (`Stdio`), by what the child receives:
//
//   Stdio        child side                                 parent keeps
//   Inherit      Inherit                                    -
//   Null         Owned: /dev/null, O_RDONLY / O_WRONLY      -
//   MakePipe     Owned: pipe end (read end for stdin)       the other end
//   Fd(fd > 2)   Explicit(fd)                               -
//   Fd(0..2)     Owned: F_DUPFD_CLOEXEC copy (>= 3)         -
//   StaticFd     Owned: F_DUPFD_CLOEXEC copy (>= 3)         -
//
// `Owned` child-side descriptors are the parent's copies: the spawn closes
// them once the child has its own.
#pragma once

#include <utility>

#include "alloc/src/collections/btree/map.h"
#include "alloc/src/ffi/c_str.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/owned.h"
#include "std/src/path.h"
#include "std/src/sys/fd/unix.h"
#include "std/src/sys/process/unix/pre_exec.h"

namespace nolm::std::sys::process::unix {

using fd::unix::FileDesc;
using ffi::OsStr;
using ffi::OsString;
using ::nolm::alloc::collections::BTreeMap;
using ::nolm::alloc::ffi::CStr;
using ::nolm::alloc::ffi::CString;
using ::nolm::alloc::vec::Vec;
using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

// ---------------------------------------------------------------------------
// Argument and environment arrays

// A null-terminated array of owned C strings, ready to hand to `execvp`.
// The last element is always null; every other element owns its block.
class CStringArray {
 public:
  NOLM_API explicit CStringArray(usize capacity);
  CStringArray(CStringArray&&) noexcept = default;
  CStringArray& operator=(CStringArray&& o) noexcept {
    if (this != &o) {
      release();
      ptrs_ = ::std::move(o.ptrs_);
    }
    return *this;
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  ~CStringArray() { release(); }

  // Number of strings (the terminator excluded).
  usize len() const { return ptrs_.len() - 1; }
  // Element `i` < len(); panics with the index check otherwise.
  NOLM_API CStr get(usize i, const Location& loc = Location::caller()) const;
  // Writes `s` over the terminator and appends a new one.
  NOLM_API void push(CString s);
  // Replaces element `i`, releasing the old string.
  NOLM_API void set(usize i, CString s);
  // The array as `char* const*` for the C library.
  char* const* as_ptr() const { return ptrs_.as_slice().ptr; }

 private:
  NOLM_API void release();
  Vec<char*> ptrs_;
};

// `get_args`: arguments 1 .. len-1 as OS strings; an exact-length iterator.
class CommandArgs {
 public:
  CommandArgs(const CStringArray* argv, usize front, usize back)
      : argv_(argv), front_(front), back_(back) {}
  Option<OsStr> next() {
    if (front_ == back_) return None;
    return OsStr::from_bytes(argv_->get(front_++).to_bytes());
  }
  Option<OsStr> next_back() {
    if (front_ == back_) return None;
    return OsStr::from_bytes(argv_->get(--back_).to_bytes());
  }
  usize len() const { return back_ - front_; }
  bool is_empty() const { return front_ == back_; }

 private:
  friend struct core::fmt::Debug<CommandArgs>;
  const CStringArray* argv_;
  usize front_;
  usize back_;
};

// ---------------------------------------------------------------------------
// Environment overlay

using EnvMap = BTreeMap<OsString, Option<OsString>>;

class CommandEnv {
 public:
  CommandEnv() = default;

  // Name -> value; "PATH" exactly sets `saw_path`.
  NOLM_API void set(OsStr key, OsStr value);
  // Name -> removed (or no entry at all after `clear`).
  NOLM_API void remove(OsStr key);
  // Start from nothing: empties the overlay; `saw_path` stays.
  NOLM_API void clear();

  bool is_cleared() const { return clear_; }
  bool saw_path() const { return saw_path_; }
  bool have_changed_path() const { return saw_path_ || clear_; }
  bool is_unchanged() const { return !clear_ && vars_.is_empty(); }
  const EnvMap& vars() const { return vars_; }

  // The child's whole environment as "name=value" strings in name order,
  // or nothing when it is the parent's unchanged. Entries holding a 0 byte
  // are left out and set `saw_nul`.
  NOLM_API Option<CStringArray> capture_if_changed(bool& saw_nul) const;

 private:
  EnvMap vars_;
  bool clear_ = false;
  bool saw_path_ = false;
};

// `get_envs`: the overlay in name order, (name, value or nothing).
class CommandEnvs {
 public:
  explicit CommandEnvs(const EnvMap& vars) : iter_(vars.iter()) {}
  Option<::std::pair<OsStr, Option<OsStr>>> next() {
    auto item = iter_.next();
    if (item.is_none()) return None;
    Option<OsStr> value = None;
    if (item->value.is_some()) value = item->value->as_os_str();
    return ::std::pair<OsStr, Option<OsStr>>(item->key.as_os_str(), value);
  }
  usize len() const { return iter_.len(); }

 private:
  friend struct core::fmt::Debug<CommandEnvs>;
  ::nolm::alloc::collections::btree::map::Iter<OsString, Option<OsString>> iter_;
};

// ---------------------------------------------------------------------------
// Standard streams

class Stdio {
 public:
  enum class Kind : u8 { Inherit = 0, Null = 1, MakePipe = 2, Fd = 3, StaticFd = 4 };

  static Stdio inherit() { return Stdio(Kind::Inherit, -1); }
  static Stdio null() { return Stdio(Kind::Null, -1); }
  static Stdio make_pipe() { return Stdio(Kind::MakePipe, -1); }
  // The child gets `fd`; this value owns it until then.
  static Stdio from_fd(OwnedFd fd) {
    return Stdio(Kind::Fd, static_cast<OwnedFd&&>(fd).into_raw_fd());
  }
  // The child gets a copy of `fd`, which its owner keeps open.
  static Stdio from_static_fd(BorrowedFd fd) { return Stdio(Kind::StaticFd, fd.as_raw_fd()); }

  Stdio(Stdio&& o) noexcept : kind_(o.kind_), fd_(o.fd_) { o.kind_ = Kind::Inherit; }
  Stdio& operator=(Stdio&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = o.kind_;
      fd_ = o.fd_;
      o.kind_ = Kind::Inherit;
    }
    return *this;
  }
  Stdio(const Stdio&) = delete;
  Stdio& operator=(const Stdio&) = delete;
  ~Stdio() { release(); }

  Kind kind() const { return kind_; }
  RawFd raw_fd() const { return fd_; }

 private:
  Stdio(Kind kind, RawFd fd) : kind_(kind), fd_(fd) {}
  NOLM_API void release();

  Kind kind_;
  RawFd fd_;  // Fd: owned; StaticFd: borrowed; else -1
};
static_assert(sizeof(Stdio) == 8);

// What the child side of one stream receives.
class ChildStdio {
 public:
  enum class Kind : u8 { Inherit = 0, Explicit = 1, Owned = 2 };

  static ChildStdio inherit() { return ChildStdio(Kind::Inherit, -1); }
  static ChildStdio explicit_fd(RawFd fd) { return ChildStdio(Kind::Explicit, fd); }
  static ChildStdio owned(FileDesc fd) {
    return ChildStdio(Kind::Owned, static_cast<FileDesc&&>(fd).into_raw_fd());
  }

  ChildStdio(ChildStdio&& o) noexcept : kind_(o.kind_), fd_(o.fd_) { o.kind_ = Kind::Inherit; }
  ChildStdio& operator=(ChildStdio&& o) noexcept {
    if (this != &o) {
      close();
      kind_ = o.kind_;
      fd_ = o.fd_;
      o.kind_ = Kind::Inherit;
    }
    return *this;
  }
  ChildStdio(const ChildStdio&) = delete;
  ChildStdio& operator=(const ChildStdio&) = delete;
  ~ChildStdio() { close(); }

  Kind kind() const { return kind_; }
  // The descriptor to install in the child; nothing for Inherit.
  Option<RawFd> fd() const {
    if (kind_ == Kind::Inherit) return None;
    return fd_;
  }
  // Closes an Owned descriptor (the parent's copy) now.
  NOLM_API void close();

 private:
  ChildStdio(Kind kind, RawFd fd) : kind_(kind), fd_(fd) {}

  Kind kind_;
  RawFd fd_;
};
static_assert(sizeof(ChildStdio) == 8);

// The parent's ends of the pipes made for a spawn.
struct StdioPipes {
  Option<FileDesc> stdin;
  Option<FileDesc> stdout;
  Option<FileDesc> stderr;
};

// The child sides of the three streams.
struct ChildPipes {
  ChildStdio stdin;
  ChildStdio stdout;
  ChildStdio stderr;

  void close_owned() {
    stdin.close();
    stdout.close();
    stderr.close();
  }
};

// ---------------------------------------------------------------------------
// The command

class Process;

class Command {
 public:
  // `program` as given; argument 0 is a copy of it.
  NOLM_API explicit Command(OsStr program);
  Command(Command&&) noexcept = default;
  Command& operator=(Command&&) noexcept = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  NOLM_API void arg(OsStr arg);
  NOLM_API void set_arg_0(OsStr arg);
  NOLM_API void cwd(OsStr dir);
  NOLM_API void chroot(OsStr dir);
  void uid(u32 id) { uid_ = id; }
  void gid(u32 id) { gid_ = id; }
  NOLM_API void groups(Slice<const u32> groups);
  void pgroup(i32 pgroup) { pgroup_ = pgroup; }
  void setsid(bool setsid) { setsid_ = setsid; }
  void create_pidfd(bool create) { create_pidfd_ = create; }
  NOLM_API void pre_exec(PreExecFn f);
  void stdin(Stdio s) { stdin_ = ::std::move(s); }
  void stdout(Stdio s) { stdout_ = ::std::move(s); }
  void stderr(Stdio s) { stderr_ = ::std::move(s); }
  CommandEnv& env_mut() { return env_; }

  OsStr get_program() const { return OsStr::from_bytes(program_.as_bytes()); }
  CommandArgs get_args() const { return CommandArgs(&argv_, 1, argv_.len()); }
  CommandEnvs get_envs() const { return CommandEnvs(env_.vars()); }
  Option<path::Path> get_current_dir() const {
    if (cwd_.is_none()) return None;
    return path::Path(OsStr::from_bytes(cwd_->as_bytes()));
  }

  const CString& get_program_cstr() const { return program_; }
  const CStringArray& get_argv() const { return argv_; }
  const Option<CString>& get_cwd() const { return cwd_; }
  const Option<CString>& get_chroot() const { return chroot_; }
  Option<u32> get_uid() const { return uid_; }
  Option<u32> get_gid() const { return gid_; }
  Option<i32> get_pgroup() const { return pgroup_; }
  const Option<Vec<u32>>& get_groups() const { return groups_; }
  bool get_setsid() const { return setsid_; }
  bool get_create_pidfd() const { return create_pidfd_; }
  bool saw_nul() const { return saw_nul_; }
  const CommandEnv& env() const { return env_; }
  Slice<PreExecFn> get_closures() { return closures_.as_mut_slice(); }
  const Option<Stdio>& get_stdin() const { return stdin_; }
  const Option<Stdio>& get_stdout() const { return stdout_; }
  const Option<Stdio>& get_stderr() const { return stderr_; }

  // The child's environment array, or nothing to inherit the parent's;
  // sets `saw_nul` for entries it had to leave out.
  NOLM_API Option<CStringArray> capture_env();

  // The parent's pipe ends and the child's sides of the three streams.
  // Streams not configured take `default_` (stdin takes Null unless
  // `needs_stdin`). On failure every descriptor made so far is closed.
  NOLM_API io::Result<::std::pair<StdioPipes, ChildPipes>> setup_io(const Stdio& default_,
                                                                    bool needs_stdin) const;

  // Starts the child (see spawn.cpp).
  NOLM_API io::Result<::std::pair<Process, StdioPipes>> spawn(const Stdio& default_,
                                                              bool needs_stdin);
  // Replaces the current process; returns only the error.
  NOLM_API io::Error exec(const Stdio& default_);

 private:
  // `s` as a C string, or "<string-with-nul>" with `saw_nul` set.
  CString os2c(OsStr s);

  CStringArray argv_;
  Vec<PreExecFn> closures_;
  Option<u32> uid_;
  Option<u32> gid_;
  Option<i32> pgroup_;
  Option<Stdio> stdin_;
  Option<Stdio> stdout_;
  Option<Stdio> stderr_;
  CommandEnv env_;
  CString program_;
  Option<CString> cwd_;
  Option<CString> chroot_;
  Option<Vec<u32>> groups_;
  bool saw_nul_ = false;
  bool create_pidfd_ = false;
  bool setsid_ = false;
};

// The two Debug forms of a command.
NOLM_API core::fmt::Result debug_command(const Command& c, core::fmt::Formatter& f);

}  // namespace nolm::std::sys::process::unix

namespace nolm::core::fmt {
template <>
struct Debug<std::sys::process::unix::Command> {
  static Result fmt(const std::sys::process::unix::Command& c, Formatter& f) {
    return std::sys::process::unix::debug_command(c, f);
  }
};
template <>
struct Debug<std::sys::process::unix::CStringArray> {
  NOLM_API static Result fmt(const std::sys::process::unix::CStringArray& a, Formatter& f);
};
template <>
struct Debug<std::sys::process::unix::CommandArgs> {
  NOLM_API static Result fmt(const std::sys::process::unix::CommandArgs& a, Formatter& f);
};
template <>
struct Debug<std::sys::process::unix::CommandEnv> {
  NOLM_API static Result fmt(const std::sys::process::unix::CommandEnv& e, Formatter& f);
};
template <>
struct Debug<std::sys::process::unix::CommandEnvs> {
  NOLM_API static Result fmt(const std::sys::process::unix::CommandEnvs& e, Formatter& f);
};
template <>
struct Debug<std::sys::process::unix::Stdio> {
  static Result fmt(const std::sys::process::unix::Stdio&, Formatter& f) {
    return f.debug_struct("Stdio").finish_non_exhaustive();
  }
};
}  // namespace nolm::core::fmt

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::process::unix::CStringArray);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::process::unix::Stdio);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::process::unix::ChildStdio);
