// `Path` and `PathBuf`: file-system paths, and the component parser that
// every path operation goes through.
//
// A `Path` is a borrowed view of an OS string (any bytes); a `PathBuf` owns
// a growable one. The only separator is "/"; a path is absolute when it
// starts with one. There are never drive or UNC prefixes here
// (`Component::Prefix` exists for the order of kinds only).
//
// `Components` splits a path from either end. Repeated separators and "."
// components in the middle are skipped, so a/b, a//b, a/./b and a/b/ have
// the same components (a, b) and compare equal; a leading "." of a relative
// path is kept as `CurDir` (. and ./a begin with it). Parser states, one
// for each end:
//
//   state      front step                       back step
//   Prefix     -> StartDir                      -> Done
//   StartDir   -> Body; "/" -> RootDir,         -> Prefix; last byte "/" ->
//              else leading "." -> CurDir       RootDir, else "." -> CurDir
//   Body       next component up to "/",        last component after the
//              -> Done when no bytes are left   last "/", down to the bytes
//                                               before the body; then
//                                               -> StartDir
//
// A fresh iterator has front = Prefix and back = Body; it is finished when
// either end is Done or the front has passed the back.
//
// Equality compares raw bytes first (when both sides are in the same
// state) and components from the back otherwise; ordering restarts the
// component comparison after the last separator before the first
// differing byte, so paths with long common prefixes compare quickly.
// Component kinds order Prefix < RootDir < CurDir < ParentDir < Normal,
// `Normal` components by their unsigned bytes.
//
//   path        parent   file_name  file_stem  extension  file_prefix
//   /           -        -          -          -          -
//   a           ""       a          a          -          a
//   a/b/        a        b          b          -          b
//   foo/..      foo      -          -          -          -
//   .bashrc     ""       .bashrc    .bashrc    -          .bashrc
//   a.tar.gz    ""       a.tar.gz   a.tar      gz         a
//   a.          ""       a.         a          ""         a
#pragma once

#include <utility>

#include "alloc/src/boxed_bytes.h"
#include "alloc/src/string.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/cmp.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "std/src/ffi/os_str.h"
#include "std/src/io/error.h"

namespace nolm::std::path {

using ffi::OsStr;
using ffi::OsString;

class Path;
class PathBuf;
class Components;

inline constexpr char32_t MAIN_SEPARATOR = '/';
inline constexpr Str MAIN_SEPARATOR_STR = "/";

constexpr bool is_separator(char32_t c) {
  return c == '/';
}

// A platform prefix; never produced on this platform.
struct PrefixComponent {
  OsStr raw;
  OsStr as_os_str() const { return raw; }
};

class Component {
 public:
  // In the order used by comparison.
  enum class Kind : u8 { Prefix, RootDir, CurDir, ParentDir, Normal };

  static Component prefix(PrefixComponent p) { return Component(Kind::Prefix, p.raw); }
  static Component root_dir() { return Component(Kind::RootDir, OsStr()); }
  static Component cur_dir() { return Component(Kind::CurDir, OsStr()); }
  static Component parent_dir() { return Component(Kind::ParentDir, OsStr()); }
  static Component normal(OsStr name) { return Component(Kind::Normal, name); }

  Kind kind() const { return kind_; }
  bool is_normal() const { return kind_ == Kind::Normal; }
  // "/" for RootDir, "." for CurDir, ".." for ParentDir, the bytes of a
  // Normal (or Prefix) component.
  OsStr as_os_str() const {
    switch (kind_) {
      case Kind::RootDir:
        return OsStr("/");
      case Kind::CurDir:
        return OsStr(".");
      case Kind::ParentDir:
        return OsStr("..");
      default:
        return text_;
    }
  }
  Path as_path() const;

  friend bool operator==(const Component& a, const Component& b) {
    return a.kind_ == b.kind_ && (!a.has_text() || a.text_ == b.text_);
  }
  friend Ordering cmp(const Component& a, const Component& b) {
    if (a.kind_ != b.kind_)
      return core::cmp::compare(static_cast<u8>(a.kind_), static_cast<u8>(b.kind_));
    return a.has_text() ? cmp(a.text_, b.text_) : Ordering::Equal;
  }

 private:
  Component(Kind k, OsStr t) : kind_(k), text_(t) {}
  bool has_text() const { return kind_ == Kind::Normal || kind_ == Kind::Prefix; }

  Kind kind_;
  OsStr text_;
};

namespace internal {
// Range-for support for the path iterators: `for (Component c : p.components())`.
template <class It, class Item>
class RangeIter {
 public:
  explicit RangeIter(It* it) : it_(it) { advance(); }
  RangeIter() = default;
  const Item& operator*() const { return *current_; }
  const Item* operator->() const { return &*current_; }
  RangeIter& operator++() {
    advance();
    return *this;
  }
  friend bool operator==(const RangeIter& a, const RangeIter& b) {
    return a.current_.is_none() && b.current_.is_none();
  }

 private:
  void advance() { current_ = it_->next(); }
  It* it_ = nullptr;
  Option<Item> current_;
};
}  // namespace internal

// The parser states of one end, in order.
enum class State : u8 { Prefix = 0, StartDir = 1, Body = 2, Done = 3 };

class Components {
 public:
  NOLM_API Option<Component> next();
  NOLM_API Option<Component> next_back();
  // The part of the path not yet consumed, without the separators and "."
  // components at either end that the next steps would skip.
  NOLM_API Path as_path() const;

  internal::RangeIter<Components, Component> begin() {
    return internal::RangeIter<Components, Component>(this);
  }
  internal::RangeIter<Components, Component> end() { return {}; }

  // Equal component sequences (a byte comparison when both sides are in
  // the same state, else from the back).
  friend NOLM_API bool operator==(const Components& a, const Components& b);

  State front_state() const { return front_; }
  State back_state() const { return back_; }

 private:
  friend class Path;
  friend NOLM_API Ordering compare_components(Components left, Components right);

  // The bytes left, as a view.
  Slice<const u8> path_;
  Option<PrefixComponent> prefix_;  // always none here
  bool has_physical_root_ = false;
  State front_ = State::Prefix;
  State back_ = State::Body;

  bool finished() const { return front_ == State::Done || back_ == State::Done || front_ > back_; }
  bool include_cur_dir() const;
  usize len_before_body() const;
  struct Parsed {
    usize size;
    Option<Component> component;
  };
  Parsed parse_next_component() const;
  Parsed parse_next_component_back() const;
  void trim_left();
  void trim_right();
};

// Three-way comparison of the remaining components.
NOLM_API Ordering compare_components(Components left, Components right);

// The component texts of a path.
class Iter {
 public:
  explicit Iter(Components c) : inner_(c) {}
  Option<OsStr> next() {
    Option<Component> c = inner_.next();
    if (c.is_none()) return None;
    return c->as_os_str();
  }
  Option<OsStr> next_back() {
    Option<Component> c = inner_.next_back();
    if (c.is_none()) return None;
    return c->as_os_str();
  }
  Path as_path() const;
  const Components& components() const { return inner_; }

  internal::RangeIter<Iter, OsStr> begin() { return internal::RangeIter<Iter, OsStr>(this); }
  internal::RangeIter<Iter, OsStr> end() { return {}; }

 private:
  Components inner_;
};

// `strip_prefix` found no such leading run. Display "prefix not found".
struct StripPrefixError {
  friend constexpr bool operator==(StripPrefixError, StripPrefixError) { return true; }
};
// `normalize_lexically` met a ".." with nothing left to remove. Display
// "parent reference `..` points outside of base directory".
struct NormalizeError {
  friend constexpr bool operator==(NormalizeError, NormalizeError) { return true; }
};

// What `display()` returns: the lossy text of the path.
struct Display {
  OsStr path;
};

class Path {
 public:
  constexpr Path() = default;
  Path(Str s) : inner_(s) {}
  template <usize N>
  Path(const char (&lit)[N]) : inner_(Str(lit)) {}
  Path(OsStr s) : inner_(s) {}
  static Path new_(OsStr s) { return Path(s); }

  OsStr as_os_str() const { return inner_; }
  Slice<const u8> as_u8_slice() const { return inner_.as_bytes(); }
  usize len() const { return inner_.len(); }
  bool is_empty() const { return inner_.is_empty(); }
  Option<Str> to_str() const { return inner_.to_str(); }
  ::nolm::alloc::string::CowStr to_string_lossy() const { return inner_.to_string_lossy(); }
  PathBuf to_path_buf() const;

  bool has_root() const { return !is_empty() && as_u8_slice().ptr[0] == '/'; }
  bool is_absolute() const { return has_root(); }
  bool is_relative() const { return !is_absolute(); }

  NOLM_API Components components() const;
  Iter iter() const { return Iter(components()); }

  // This path without its last component (when that is a name, "." or
  // ".."): nothing for a root or an empty path.
  NOLM_API Option<Path> parent() const;
  // The last component when it is a name.
  NOLM_API Option<OsStr> file_name() const;
  NOLM_API Option<OsStr> file_stem() const;
  NOLM_API Option<OsStr> file_prefix() const;
  NOLM_API Option<OsStr> extension() const;

  NOLM_API bool starts_with(Path base) const;
  NOLM_API bool ends_with(Path child) const;
  // The rest after `base`'s components, as a view into this path.
  NOLM_API Result<Path, StripPrefixError> strip_prefix(Path base) const;

  NOLM_API PathBuf join(Path other) const;
  NOLM_API PathBuf with_file_name(OsStr name) const;
  NOLM_API PathBuf with_extension(OsStr ext) const;
  NOLM_API PathBuf with_added_extension(OsStr ext) const;

  bool has_trailing_sep() const { return !is_empty() && as_u8_slice().ptr[len() - 1] == '/'; }
  // Without its trailing separators, unless it is a bare root.
  NOLM_API Path trim_trailing_sep() const;

  // "." and ".." resolved by the text alone (no file-system access).
  NOLM_API Result<PathBuf, NormalizeError> normalize_lexically() const;

  // What the file system says (defined with std::fs): a regular file / a
  // directory, links followed; a symbolic link itself. Any error is "no".
  NOLM_API bool is_file() const;
  NOLM_API bool is_dir() const;
  NOLM_API bool is_symlink() const;

  path::Display display() const { return path::Display{inner_}; }

  friend bool operator==(Path a, Path b) { return a.components() == b.components(); }
  friend Ordering cmp(Path a, Path b) { return compare_components(a.components(), b.components()); }
  friend bool operator<(Path a, Path b) { return cmp(a, b) == Ordering::Less; }
  friend bool operator>(Path a, Path b) { return cmp(a, b) == Ordering::Greater; }
  friend bool operator<=(Path a, Path b) { return cmp(a, b) != Ordering::Greater; }
  friend bool operator>=(Path a, Path b) { return cmp(a, b) != Ordering::Less; }

 private:
  OsStr inner_;
};
static_assert(sizeof(Path) == 16);

// An owned path of exactly its length.
class BoxedPath {
 public:
  BoxedPath() = default;
  explicit BoxedPath(::nolm::alloc::boxed::BoxedBytes bytes) : bytes_(::std::move(bytes)) {}
  Path as_path() const { return Path(OsStr::from_bytes(bytes_.as_slice())); }
  PathBuf into_path_buf() &&;

 private:
  ::nolm::alloc::boxed::BoxedBytes bytes_;
};

class PathBuf {
 public:
  PathBuf() = default;
  static PathBuf new_() { return PathBuf(); }
  static PathBuf with_capacity(usize capacity) {
    return PathBuf(OsString::with_capacity(capacity));
  }
  static PathBuf from(Path p) { return PathBuf(OsString::from(p.as_os_str())); }
  static PathBuf from(Str s) { return PathBuf(OsString::from(s)); }
  static PathBuf from(OsString s) { return PathBuf(::std::move(s)); }
  static PathBuf from(::nolm::alloc::string::String s) {
    return PathBuf(OsString::from(::std::move(s)));
  }

  Path as_path() const { return Path(inner_.as_os_str()); }
  operator Path() const { return as_path(); }
  OsStr as_os_str() const { return inner_.as_os_str(); }
  OsString& as_mut_os_string() { return inner_; }
  OsString into_os_string() && { return ::std::move(inner_); }
  BoxedPath into_boxed_path() && {
    return BoxedPath(::nolm::alloc::boxed::BoxedBytes::from_vec(::std::move(inner_).into_vec()));
  }
  usize capacity() const { return inner_.capacity(); }
  usize len() const { return inner_.len(); }
  bool is_empty() const { return inner_.is_empty(); }
  void clear() { inner_.clear(); }
  void reserve(usize additional) { inner_.reserve(additional); }
  void reserve_exact(usize additional) { inner_.reserve_exact(additional); }
  void shrink_to_fit() { inner_.shrink_to_fit(); }

  // An absolute `p` replaces the whole path; otherwise a "/" is added when
  // the path is non-empty and does not end with one, then `p`.
  NOLM_API void push(Path p);
  void push(Component c) { push(Path(c.as_os_str())); }
  // Truncates to the parent; false (and no change) when there is none.
  NOLM_API bool pop();
  NOLM_API void set_file_name(OsStr name);
  // Replaces the extension (an empty one removes it); false when there is
  // no file name. Panics when `ext` holds a "/".
  NOLM_API bool set_extension(OsStr ext);
  // Appends "." and `ext` to the file name (nothing for an empty `ext`);
  // false when there is no file name. Panics when `ext` holds a "/".
  NOLM_API bool add_extension(OsStr ext);
  NOLM_API void push_trailing_sep();
  NOLM_API void pop_trailing_sep();
  void set_trailing_sep(bool on) {
    if (on) {
      push_trailing_sep();
    } else {
      pop_trailing_sep();
    }
  }

  // Every component pushed in turn.
  template <class It>
  void extend(It components) {
    for (auto c = components.next(); c.is_some(); c = components.next()) push(*c);
  }

  friend bool operator==(const PathBuf& a, const PathBuf& b) { return a.as_path() == b.as_path(); }
  friend bool operator==(const PathBuf& a, Path b) { return a.as_path() == b; }
  friend bool operator<(const PathBuf& a, const PathBuf& b) { return a.as_path() < b.as_path(); }

 private:
  explicit PathBuf(OsString s) : inner_(::std::move(s)) {}

  OsString inner_;
};
static_assert(sizeof(PathBuf) == 24);

inline Path Component::as_path() const {
  return Path(as_os_str());
}
inline Path Iter::as_path() const {
  return inner_.as_path();
}
inline PathBuf Path::to_path_buf() const {
  return PathBuf::from(*this);
}
inline PathBuf BoxedPath::into_path_buf() && {
  return PathBuf::from(OsString::from_vec(::std::move(bytes_).into_vec()));
}

// `path` made absolute without touching the file system: a relative path
// is joined to the working directory (whose error is returned), "."
// components are dropped, ".." components are kept, two leading
// separators (but not three) are kept, and a trailing separator stays.
NOLM_API io::Result<PathBuf> absolute(Path path);

namespace internal {
NOLM_API core::fmt::Result debug_component(const Component& c, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_components(const Components& c, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_iter(const Iter& c, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_strip_prefix_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_strip_prefix_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_normalize_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_normalize_error(core::fmt::Formatter& f);
}  // namespace internal

}  // namespace nolm::std::path

namespace nolm::core::fmt {
template <>
struct Display<std::path::Display> {
  static Result fmt(const std::path::Display& d, Formatter& f) {
    return std::sys::os_str::bytes::display_slice(d.path.as_inner(), f);
  }
};
template <>
struct Debug<std::path::Path> {
  static Result fmt(std::path::Path p, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(p.as_os_str().as_inner(), f);
  }
};
template <>
struct Debug<std::path::PathBuf> {
  static Result fmt(const std::path::PathBuf& p, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(p.as_os_str().as_inner(), f);
  }
};
template <>
struct Debug<std::path::Component> {
  static Result fmt(const std::path::Component& c, Formatter& f) {
    return std::path::internal::debug_component(c, f);
  }
};
template <>
struct Debug<std::path::Components> {
  static Result fmt(const std::path::Components& c, Formatter& f) {
    return std::path::internal::debug_components(c, f);
  }
};
template <>
struct Debug<std::path::Iter> {
  static Result fmt(const std::path::Iter& c, Formatter& f) {
    return std::path::internal::debug_iter(c, f);
  }
};
template <>
struct Display<std::path::StripPrefixError> {
  static Result fmt(std::path::StripPrefixError, Formatter& f) {
    return std::path::internal::display_strip_prefix_error(f);
  }
};
template <>
struct Debug<std::path::StripPrefixError> {
  static Result fmt(std::path::StripPrefixError, Formatter& f) {
    return std::path::internal::debug_strip_prefix_error(f);
  }
};
template <>
struct Display<std::path::NormalizeError> {
  static Result fmt(std::path::NormalizeError, Formatter& f) {
    return std::path::internal::display_normalize_error(f);
  }
};
template <>
struct Debug<std::path::NormalizeError> {
  static Result fmt(std::path::NormalizeError, Formatter& f) {
    return std::path::internal::debug_normalize_error(f);
  }
};
}  // namespace nolm::core::fmt

// Owned paths are their OS string or block: they relocate as bytes.
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::path::PathBuf);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::path::BoxedPath);
