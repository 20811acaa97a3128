/*
 * Gives programs access to their arguments, environment variables, search paths and well-known
 * directories, mostly by forwarding to the Unix system layer. Arguments and variables are read as
 * OS strings first, and the text versions wrap those iterators and convert one item at a time.
 * Text that is not valid Unicode makes the text iterators panic, while `var` returns it as an
 * error. The second half formats the iterators and errors for output, using small borrowing
 * wrappers to choose the layout.
 */
#include "std/src/env.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/tuple.h"
#include "lang/format_args.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/env/unix.h"
#include "std/src/sys/pal/unix/os.h"

namespace nolm::std::env {

namespace {

// Text or the failed-unwrap panic with the OS string's Debug form at `loc`.
String into_string_or_panic(OsString s, const Location& loc) {
  // A failed conversion hands the OS string back as the error, which lets the panic show the
  // offending text. The value is read below without another check, so `unwrap_failed` must not
  // return.
  Result<String, OsString> r = ::std::move(s).into_string();
  if (r.is_err()) {
    core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value", &r.error(),
                                &core::fmt::thunk<core::fmt::Debug, OsString>, loc);
  }
  return ::std::move(r).value();
}

}  // namespace

ArgsOs args_os() {
  return ArgsOs(sys::args::unix::imp::args());
}

Args args() {
  return Args(args_os());
}

Option<String> Args::next() {
  Option<OsString> s = inner_.next();
  if (s.is_none()) return None;
  // The position reported if the conversion panics; `next_back` has its own, so the message tells
  // which end was being read.
  static constexpr Location loc = Location::at("library/std/src/env", 871, 51);
  return into_string_or_panic(::std::move(*s), loc);
}

Option<String> Args::next_back() {
  Option<OsString> s = inner_.next_back();
  if (s.is_none()) return None;
  static constexpr Location loc = Location::at("library/std/src/env", 907, 56);
  return into_string_or_panic(::std::move(*s), loc);
}

Option<OsString> var_os(OsStr name) {
  io::Result<Option<OsString>> r = sys::env::unix::getenv(name);
  // A name with a zero byte cannot be in the environment.
  if (r.is_err()) return None;
  return ::std::move(r).value();
}

Result<String, VarError> var(OsStr name) {
  // A name that `getenv` rejects arrives here as None too, so it is reported as not present rather
  // than as a separate error.
  Option<OsString> value = var_os(name);
  if (value.is_none()) return Err(VarError::not_present());
  Result<String, OsString> text = ::std::move(*value).into_string();
  if (text.is_err()) return Err(VarError::not_unicode(::std::move(text).error()));
  return Ok(::std::move(text).value());
}

VarsOs vars_os() {
  return VarsOs(sys::env::unix::env());
}

Vars vars() {
  return Vars(vars_os());
}

Option<Var> Vars::next() {
  Option<VarOs> pair = inner_.next();
  if (pair.is_none()) return None;
  static constexpr Location name_loc = Location::at("library/std/src/env", 162, 57);
  static constexpr Location value_loc = Location::at("library/std/src/env", 162, 83);
  // Converting into named locals fixes the order: if both halves are invalid, the panic is about
  // the name.
  String name = into_string_or_panic(::std::move(pair->first), name_loc);
  String value = into_string_or_panic(::std::move(pair->second), value_loc);
  return Var(::std::move(name), ::std::move(value));
}

io::Result<Unit> set_var(OsStr name, OsStr value) {
  return sys::env::unix::setenv(name, value);
}

io::Result<Unit> remove_var(OsStr name) {
  return sys::env::unix::unsetenv(name);
}

io::Result<PathBuf> current_dir() {
  return sys::pal::unix::os::getcwd();
}

io::Result<Unit> set_current_dir(Path path) {
  return sys::pal::unix::os::chdir(path);
}

io::Result<PathBuf> current_exe() {
  return sys::pal::unix::os::current_exe();
}

Option<PathBuf> home_dir() {
  return sys::pal::unix::os::home_dir();
}

PathBuf temp_dir() {
  return sys::pal::unix::os::temp_dir();
}

SplitPaths split_paths(OsStr list) {
  return SplitPaths(list);
}

Option<PathBuf> SplitPaths::next() {
  // A flag marks the end because an empty remainder is still an item: "a:" yields "a" and then an
  // empty path, and an empty list yields one empty path.
  if (finished_) return None;
  const u8* colon = static_cast<const u8*>(__builtin_memchr(rest_.ptr, ':', rest_.len));
  Slice<const u8> piece = rest_;
  if (colon != nullptr) {
    piece.len = static_cast<usize>(colon - rest_.ptr);
    // Continues just past the colon. For "a:" the start is 2 and so is the length, which leaves a
    // valid empty slice for the next call.
    rest_ = rest_.slice_unchecked(piece.len + 1, rest_.len);
  } else {
    finished_ = true;
  }
  return PathBuf::from(Path(OsStr::from_bytes(piece)));
}

Result<OsString, JoinPathsError> join_paths(Slice<const Path> paths) {
  // Adapts the slice to the `next` interface, so the call below reaches the overload that takes an
  // iterator and the joining rules stay in one place.
  struct Items {
    Slice<const Path> s;
    usize i = 0;
    Option<Path> next() {
      if (i == s.len) return None;
      return s.ptr[i++];
    }
  };
  return join_paths(Items{paths});
}

namespace internal {

namespace {
// Borrows its items and prints them as a list; the slice must outlive the formatting call.
template <class T>
struct ListOf {
  Slice<const T> items;
};
// The remaining pairs of a snapshot as text (a failed unwrap on invalid
// UTF-8, as `Vars::next` would).
struct VarsList {
  const VarsOs* vars;
};
}  // namespace

}  // namespace internal
}  // namespace nolm::std::env

template <class T>
struct nolm::core::fmt::Debug<nolm::std::env::internal::ListOf<T>> {
  static Result fmt(const nolm::std::env::internal::ListOf<T>& l, Formatter& f) {
    return f.debug_list().entries(l.items).finish();
  }
};
// Printing converts each pair to text, so formatting a Vars can panic on invalid Unicode just as
// iterating it does, with the same reported positions.
template <>
struct nolm::core::fmt::Debug<nolm::std::env::internal::VarsList> {
  static Result fmt(const nolm::std::env::internal::VarsList& l, Formatter& f) {
    using namespace nolm::std::env;
    DebugList list = f.debug_list();
    static constexpr Location name_loc = Location::at("library/std/src/env", 162, 57);
    static constexpr Location value_loc = Location::at("library/std/src/env", 162, 83);
    for (const VarOs& pair : l.vars->as_slice()) {
      Var text(into_string_or_panic_copy(pair.first, name_loc),
               into_string_or_panic_copy(pair.second, value_loc));
      list.entry(text);
    }
    return list.finish();
  }
  static nolm::alloc::string::String into_string_or_panic_copy(const nolm::std::ffi::OsString& s,
                                                               const Location& loc) {
    // The conversion consumes its string, so it works on a copy; the snapshot being printed keeps
    // its pairs and can still be iterated.
    auto r = nolm::std::ffi::OsString(s).into_string();
    if (r.is_err()) {
      nolm::core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value", &r.error(),
                                        &thunk<Debug, nolm::std::ffi::OsString>, loc);
    }
    return ::std::move(r).value();
  }
};

namespace nolm::std::env::internal {

// Prints the arguments as OS strings without converting them, so unlike `Args::next` this does not
// panic on invalid Unicode.
core::fmt::Result debug_args(const Args& a, core::fmt::Formatter& f) {
  return f.debug_struct_field1_finish("Args", "inner", ListOf<OsString>{a.inner().as_slice()});
}
core::fmt::Result debug_args_os(const ArgsOs& a, core::fmt::Formatter& f) {
  return f.debug_struct_field1_finish("ArgsOs", "inner", ListOf<OsString>{a.as_slice()});
}
core::fmt::Result debug_vars(const Vars& a, core::fmt::Formatter& f) {
  return f.debug_struct_field1_finish("Vars", "inner", VarsList{&a.inner()});
}
core::fmt::Result debug_vars_os(const VarsOs& a, core::fmt::Formatter& f) {
  return f.debug_struct_field1_finish("VarsOs", "inner", ListOf<VarOs>{a.as_slice()});
}
core::fmt::Result display_var_error(const VarError& e, core::fmt::Formatter& f) {
  // The not-present case is handled first because only the other case has a value to show.
  if (e.is_not_present()) return f.write_str("environment variable not found");
  return f.write_fmt(
      NOLM_FORMAT_ARGS("environment variable was not valid unicode: {:?}", e.value()));
}
core::fmt::Result debug_var_error(const VarError& e, core::fmt::Formatter& f) {
  if (e.is_not_present()) return f.write_str("NotPresent");
  return f.debug_tuple_field1_finish("NotUnicode", e.value());
}
core::fmt::Result display_join_paths_error(core::fmt::Formatter& f) {
  return f.write_str("path segment contains separator `:`");
}
core::fmt::Result debug_join_paths_error(core::fmt::Formatter& f) {
  return f.write_str("JoinPathsError");
}

}  // namespace nolm::std::env::internal
