// `std::env`: the program's arguments, its environment variables, the
// working directory, its own executable, the home and temporary
// directories, and search-path lists.
//
// Every access to the C library's environment holds `ENV_LOCK`
// (sys/env/unix.h), a process-wide reader-writer lock: reading one
// variable or taking a snapshot reads under it, setting and removing write
// under it, and values are copied out before it is released. Code that
// calls the C library's environment functions directly is not covered.
//
//   args_os() / args()        owned copies of the arguments the runtime
//                             captured (`args()` panics on non-UTF-8)
//   var_os(name) / var(name)  one variable; a name with a zero byte is
//                             never set
//   vars_os() / vars()        a snapshot of every "name=value" entry;
//                             entries shorter than two bytes or without "="
//                             after the first byte are left out, so
//                             "=X=1" is the name "=X" with the value "1"
//   set_var / remove_var      `setenv` (overwriting) / `unsetenv`
//   current_dir()             `getcwd`, growing its buffer as needed
//   current_exe()             the target of /proc/self/exe
//   home_dir()                HOME when set and not empty, else the
//                             password database
//   temp_dir()                TMPDIR when set (even if empty), else /tmp
//   split_paths / join_paths  ":"-separated lists
#pragma once

#include <utility>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"
#include "std/src/path.h"

namespace nolm::std::env {

using ffi::OsStr;
using ffi::OsString;
using ::nolm::alloc::string::String;
using ::nolm::alloc::vec::Vec;
using path::Path;
using path::PathBuf;

namespace internal {
// An owning double-ended iterator over a vector: items are moved out from
// either end.
template <class T>
class VecIter {
 public:
  VecIter() = default;
  explicit VecIter(Vec<T> items) : items_(::std::move(items)), front_(0), back_(items_.len()) {}

  Option<T> next() {
    if (front_ == back_) return None;
    return ::std::move(items_.data()[front_++]);
  }
  Option<T> next_back() {
    if (front_ == back_) return None;
    return ::std::move(items_.data()[--back_]);
  }
  usize len() const { return back_ - front_; }
  bool is_empty() const { return front_ == back_; }
  // The items not yet taken.
  Slice<const T> as_slice() const { return Slice<const T>(items_.data() + front_, back_ - front_); }

 private:
  Vec<T> items_;
  usize front_ = 0;
  usize back_ = 0;
};
}  // namespace internal

// The arguments as OS strings.
class ArgsOs {
 public:
  explicit ArgsOs(Vec<OsString> items) : inner_(::std::move(items)) {}
  Option<OsString> next() { return inner_.next(); }
  Option<OsString> next_back() { return inner_.next_back(); }
  usize len() const { return inner_.len(); }
  bool is_empty() const { return inner_.is_empty(); }
  Slice<const OsString> as_slice() const { return inner_.as_slice(); }

 private:
  internal::VecIter<OsString> inner_;
};

// The arguments as text; an argument that is not UTF-8 is a panic.
class Args {
 public:
  explicit Args(ArgsOs inner) : inner_(::std::move(inner)) {}
  NOLM_API Option<String> next();
  NOLM_API Option<String> next_back();
  usize len() const { return inner_.len(); }
  bool is_empty() const { return inner_.is_empty(); }
  const ArgsOs& inner() const { return inner_; }

 private:
  ArgsOs inner_;
};

using VarOs = ::std::pair<OsString, OsString>;
using Var = ::std::pair<String, String>;

// A snapshot of the environment as (name, value) pairs.
class VarsOs {
 public:
  explicit VarsOs(Vec<VarOs> items) : inner_(::std::move(items)) {}
  Option<VarOs> next() { return inner_.next(); }
  Option<VarOs> next_back() { return inner_.next_back(); }
  usize len() const { return inner_.len(); }
  Slice<const VarOs> as_slice() const { return inner_.as_slice(); }

 private:
  internal::VecIter<VarOs> inner_;
};

// The snapshot as text; a name or value that is not UTF-8 is a panic.
class Vars {
 public:
  explicit Vars(VarsOs inner) : inner_(::std::move(inner)) {}
  NOLM_API Option<Var> next();
  usize len() const { return inner_.len(); }
  const VarsOs& inner() const { return inner_; }

 private:
  VarsOs inner_;
};

// Why `var` gave no text.
class VarError {
 public:
  static VarError not_present() { return VarError(); }
  static VarError not_unicode(OsString value) { return VarError(::std::move(value)); }

  bool is_not_present() const { return !not_unicode_; }
  bool is_not_unicode() const { return not_unicode_; }
  // The value that was not valid UTF-8 (empty for NotPresent).
  const OsString& value() const { return value_; }

  friend bool operator==(const VarError& a, const VarError& b) {
    return a.not_unicode_ == b.not_unicode_ && a.value_ == b.value_;
  }

 private:
  VarError() = default;
  explicit VarError(OsString v) : value_(::std::move(v)), not_unicode_(true) {}

  OsString value_;
  bool not_unicode_ = false;
};

// The pieces of a ":"-separated list, each as a new path (empty pieces
// included).
class SplitPaths {
 public:
  explicit SplitPaths(OsStr list) : rest_(list.as_bytes()) {}
  NOLM_API Option<PathBuf> next();

 private:
  Slice<const u8> rest_;
  bool finished_ = false;
};

// A path given to `join_paths` contained the separator ":".
struct JoinPathsError {
  friend constexpr bool operator==(JoinPathsError, JoinPathsError) { return true; }
};

NOLM_API ArgsOs args_os();
NOLM_API Args args();

NOLM_API Option<OsString> var_os(OsStr name);
NOLM_API Result<String, VarError> var(OsStr name);
NOLM_API VarsOs vars_os();
NOLM_API Vars vars();

// Sets (overwrites) a variable. A zero byte in the name or value is the
// error "file name contained an unexpected NUL byte"; a name the C library
// refuses (empty, or containing "=") is its `Os` error.
NOLM_API io::Result<Unit> set_var(OsStr name, OsStr value);
// Removes a variable, with the same errors.
NOLM_API io::Result<Unit> remove_var(OsStr name);

NOLM_API io::Result<PathBuf> current_dir();
NOLM_API io::Result<Unit> set_current_dir(Path path);
NOLM_API io::Result<PathBuf> current_exe();
NOLM_API Option<PathBuf> home_dir();
NOLM_API PathBuf temp_dir();

NOLM_API SplitPaths split_paths(OsStr list);
// The paths joined with ":"; each item of `paths` must convert to `Path`.
template <class It>
Result<OsString, JoinPathsError> join_paths(It paths) {
  OsString joined;
  bool first = true;
  for (auto p = paths.next(); p.is_some(); p = paths.next()) {
    const Path path(*p);
    for (u8 b : path.as_u8_slice())
      if (b == ':') return Err(JoinPathsError{});
    if (!first) joined.push(OsStr(":"));
    joined.push(path.as_os_str());
    first = false;
  }
  return Ok(::std::move(joined));
}
// The same over a span of paths.
NOLM_API Result<OsString, JoinPathsError> join_paths(Slice<const Path> paths);

namespace internal {
NOLM_API core::fmt::Result debug_args(const Args& a, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_args_os(const ArgsOs& a, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_vars(const Vars& a, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_vars_os(const VarsOs& a, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_var_error(const VarError& e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_var_error(const VarError& e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_join_paths_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_join_paths_error(core::fmt::Formatter& f);
}  // namespace internal

}  // namespace nolm::std::env

namespace nolm::core::fmt {
template <>
struct Debug<std::env::Args> {
  static Result fmt(const std::env::Args& a, Formatter& f) {
    return std::env::internal::debug_args(a, f);
  }
};
template <>
struct Debug<std::env::ArgsOs> {
  static Result fmt(const std::env::ArgsOs& a, Formatter& f) {
    return std::env::internal::debug_args_os(a, f);
  }
};
template <>
struct Debug<std::env::Vars> {
  static Result fmt(const std::env::Vars& a, Formatter& f) {
    return std::env::internal::debug_vars(a, f);
  }
};
template <>
struct Debug<std::env::VarsOs> {
  static Result fmt(const std::env::VarsOs& a, Formatter& f) {
    return std::env::internal::debug_vars_os(a, f);
  }
};
template <>
struct Debug<std::env::SplitPaths> {
  static Result fmt(const std::env::SplitPaths&, Formatter& f) {
    return f.debug_struct("SplitPaths").finish_non_exhaustive();
  }
};
template <>
struct Display<std::env::VarError> {
  static Result fmt(const std::env::VarError& e, Formatter& f) {
    return std::env::internal::display_var_error(e, f);
  }
};
template <>
struct Debug<std::env::VarError> {
  static Result fmt(const std::env::VarError& e, Formatter& f) {
    return std::env::internal::debug_var_error(e, f);
  }
};
template <>
struct Display<std::env::JoinPathsError> {
  static Result fmt(std::env::JoinPathsError, Formatter& f) {
    return std::env::internal::display_join_paths_error(f);
  }
};
template <>
struct Debug<std::env::JoinPathsError> {
  static Result fmt(std::env::JoinPathsError, Formatter& f) {
    return std::env::internal::debug_join_paths_error(f);
  }
};
}  // namespace nolm::core::fmt
