// `OsStr` and `OsString`: the strings of the operating system.
//
// On this platform an OS string is any sequence of bytes (what the kernel
// takes for file names, arguments and environment entries); it need not be
// UTF-8. `OsStr` is the borrowed view (a pointer and a length, passed by
// value like `Str`), `OsString` the owned, growable vector, `BoxedOsStr`
// the owned, exactly-sized block.
//
//   to_str() / try_into_str()   the text when the bytes are valid UTF-8
//                               (nothing / the `Utf8Error`)
//   to_string_lossy()           U+FFFD for each invalid sequence (borrowed
//                               when valid)
//   display()                   a Display wrapper with the lossy text (only
//                               the final valid run is padded)
//   Debug                       quoted and escaped, invalid bytes as \xNN
//                               (upper case)
//   slice_encoded_bytes(b, e)   a sub-string; both ends must be boundaries
//                               (see sys/os_str/bytes.h)
//
// Comparison is byte-wise (unsigned bytes, shorter first on a common
// prefix). `OsString` is a text writer: formatted text appends its bytes.
#pragma once

#include <utility>

#include "alloc/src/boxed_bytes.h"
#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/cmp.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/converts.h"
#include "core/src/str/error.h"
#include "core/src/str/str.h"
#include "std/src/sys/os_str/bytes.h"

namespace nolm::std::ffi::os_str {

class OsString;
class BoxedOsStr;
struct Display;

class OsStr {
 public:
  constexpr OsStr() = default;
  OsStr(Str s) : inner_{sys::os_str::Bytes(s.bytes(), s.len)} {}
  template <usize N>
  OsStr(const char (&lit)[N]) : OsStr(Str(lit)) {}
  static OsStr new_(Str s) { return OsStr(s); }
  // Any bytes: on this platform they are the encoding itself.
  static OsStr from_encoded_bytes_unchecked(Slice<const u8> bytes) { return OsStr(bytes); }
  static OsStr from_bytes(Slice<const u8> bytes) { return OsStr(bytes); }
  static OsStr from_inner(sys::os_str::Slice s) { return OsStr(s.inner); }

  Slice<const u8> as_encoded_bytes() const { return inner_.inner; }
  Slice<const u8> as_bytes() const { return inner_.inner; }
  const sys::os_str::Slice& as_inner() const { return inner_; }
  usize len() const { return inner_.inner.len; }
  bool is_empty() const { return inner_.inner.len == 0; }

  Option<Str> to_str() const {
    auto r = core::str::from_utf8(inner_.inner);
    if (r.is_err()) return None;
    return r.value();
  }
  // The strict conversion to text.
  Result<Str, core::str::Utf8Error> try_into_str() const {
    return core::str::from_utf8(inner_.inner);
  }
  ::nolm::alloc::string::CowStr to_string_lossy() const {
    return ::nolm::alloc::string::String::from_utf8_lossy(inner_.inner);
  }
  OsString to_os_string() const;
  OsString to_ascii_lowercase() const;
  OsString to_ascii_uppercase() const;
  bool is_ascii() const {
    for (u8 b : inner_.inner)
      if (b >= 0x80) return false;
    return true;
  }
  NOLM_API bool eq_ignore_ascii_case(OsStr other) const;

  // Bytes [begin, end); panics unless begin <= end <= len and both are
  // boundaries.
  OsStr slice_encoded_bytes(usize begin, usize end,
                            const Location& loc = Location::caller()) const {
    inner_.check_public_boundary(begin, loc);
    inner_.check_public_boundary(end, loc);
    return OsStr(inner_.inner.subslice(begin, end, loc));
  }

  os_str::Display display() const;

  friend bool operator==(OsStr a, OsStr b) {
    return a.len() == b.len() &&
           (a.len() == 0 || __builtin_memcmp(a.data(), b.data(), a.len()) == 0);
  }
  friend bool operator==(OsStr a, Str b) { return a == OsStr(b); }
  friend Ordering cmp(OsStr a, OsStr b) {
    return core::cmp::compare_bytes(a.data(), a.len(), b.data(), b.len());
  }
  friend bool operator<(OsStr a, OsStr b) { return cmp(a, b) == Ordering::Less; }
  friend bool operator>(OsStr a, OsStr b) { return cmp(a, b) == Ordering::Greater; }
  friend bool operator<=(OsStr a, OsStr b) { return cmp(a, b) != Ordering::Greater; }
  friend bool operator>=(OsStr a, OsStr b) { return cmp(a, b) != Ordering::Less; }

 private:
  explicit OsStr(Slice<const u8> bytes) : inner_{bytes} {}
  const u8* data() const { return inner_.inner.ptr; }

  sys::os_str::Slice inner_;
};
static_assert(sizeof(OsStr) == 16);

class OsString {
 public:
  OsString() = default;
  static OsString new_() { return OsString(); }
  static OsString with_capacity(usize capacity) {
    return OsString(::nolm::alloc::vec::Vec<u8>::with_capacity(capacity));
  }
  static OsString from(Str s) { return OsString(::nolm::alloc::vec::Vec<u8>::from(s)); }
  static OsString from(OsStr s) {
    return OsString(::nolm::alloc::vec::Vec<u8>::from(s.as_bytes()));
  }
  static OsString from(::nolm::alloc::string::String s) {
    return OsString(::std::move(s).into_bytes());
  }
  static OsString from_vec(::nolm::alloc::vec::Vec<u8> v) { return OsString(::std::move(v)); }
  static OsString from_encoded_bytes_unchecked(::nolm::alloc::vec::Vec<u8> v) {
    return OsString(::std::move(v));
  }
  static OsString from_inner(sys::os_str::Buf b) { return OsString(::std::move(b.inner)); }

  OsStr as_os_str() const { return OsStr::from_bytes(inner_.inner.as_slice()); }
  operator OsStr() const { return as_os_str(); }
  Slice<const u8> as_encoded_bytes() const { return inner_.inner.as_slice(); }
  Slice<const u8> as_bytes() const { return inner_.inner.as_slice(); }
  const sys::os_str::Buf& as_inner() const { return inner_; }
  // The bytes for direct editing (any bytes are allowed).
  ::nolm::alloc::vec::Vec<u8>& as_mut_vec() { return inner_.inner; }
  usize len() const { return inner_.inner.len(); }
  bool is_empty() const { return inner_.inner.is_empty(); }
  usize capacity() const { return inner_.inner.capacity(); }

  void push(OsStr s) { inner_.inner.extend_from_slice(s.as_bytes()); }
  void clear() { inner_.inner.clear(); }
  void truncate(usize len) { inner_.inner.truncate(len); }
  void reserve(usize additional) { inner_.inner.reserve(additional); }
  void reserve_exact(usize additional) { inner_.inner.reserve_exact(additional); }
  void shrink_to_fit() { inner_.inner.shrink_to_fit(); }
  void make_ascii_lowercase() {
    for (u8& b : inner_.inner)
      if (b >= 'A' && b <= 'Z') b = static_cast<u8>(b + 32);
  }
  void make_ascii_uppercase() {
    for (u8& b : inner_.inner)
      if (b >= 'a' && b <= 'z') b = static_cast<u8>(b - 32);
  }

  // The bytes as a `String` when valid UTF-8 (no copy), else this string
  // back.
  Result<::nolm::alloc::string::String, OsString> into_string() && {
    if (core::str::from_utf8(inner_.inner.as_slice()).is_err()) return Err(::std::move(*this));
    return Ok(::nolm::alloc::string::String::from_utf8_unchecked(::std::move(inner_.inner)));
  }
  ::nolm::alloc::vec::Vec<u8> into_vec() && { return ::std::move(inner_.inner); }
  ::nolm::alloc::vec::Vec<u8> into_encoded_bytes() && { return ::std::move(inner_.inner); }
  sys::os_str::Buf into_inner() && { return ::std::move(inner_); }
  // Shrinks to the length and hands the block over.
  BoxedOsStr into_boxed_os_str() &&;

  // The text writer interface.
  core::fmt::Result write_str(Str s) { return inner_.write_str(s); }
  core::fmt::Result write_char(char32_t c) { return inner_.write_char(c); }

  os_str::Display display() const;

  friend bool operator==(const OsString& a, const OsString& b) {
    return a.as_os_str() == b.as_os_str();
  }
  friend bool operator==(const OsString& a, OsStr b) { return a.as_os_str() == b; }
  friend bool operator==(const OsString& a, Str b) { return a.as_os_str() == OsStr(b); }
  friend bool operator<(const OsString& a, const OsString& b) {
    return a.as_os_str() < b.as_os_str();
  }

 private:
  explicit OsString(::nolm::alloc::vec::Vec<u8> v) : inner_{::std::move(v)} {}

  sys::os_str::Buf inner_;
};
static_assert(sizeof(OsString) == 24);

// An owned OS string of exactly its length.
class BoxedOsStr {
 public:
  BoxedOsStr() = default;
  explicit BoxedOsStr(::nolm::alloc::boxed::BoxedBytes bytes) : bytes_(::std::move(bytes)) {}

  OsStr as_os_str() const { return OsStr::from_bytes(bytes_.as_slice()); }
  usize len() const { return bytes_.len(); }
  // Back to a growable string (capacity = length), without copying.
  OsString into_os_string() && { return OsString::from_vec(::std::move(bytes_).into_vec()); }

 private:
  ::nolm::alloc::boxed::BoxedBytes bytes_;
};
static_assert(sizeof(BoxedOsStr) == 16);

// What `display()` returns: formats the lossy text (sys/os_str/bytes.h).
struct Display {
  OsStr os_str;
};

inline OsString OsStr::to_os_string() const {
  return OsString::from(*this);
}
inline OsString OsStr::to_ascii_lowercase() const {
  return OsString::from_inner(inner_.to_ascii_lowercase());
}
inline OsString OsStr::to_ascii_uppercase() const {
  return OsString::from_inner(inner_.to_ascii_uppercase());
}
inline Display OsStr::display() const {
  return Display{*this};
}
inline Display OsString::display() const {
  return Display{as_os_str()};
}
inline BoxedOsStr OsString::into_boxed_os_str() && {
  return BoxedOsStr(::nolm::alloc::boxed::BoxedBytes::from_vec(::std::move(inner_.inner)));
}

}  // namespace nolm::std::ffi::os_str

namespace nolm::std::ffi {
using os_str::BoxedOsStr;
using os_str::OsStr;
using os_str::OsString;
}  // namespace nolm::std::ffi

namespace nolm::core::fmt {
template <>
struct Display<std::ffi::os_str::Display> {
  static Result fmt(const std::ffi::os_str::Display& d, Formatter& f) {
    return std::sys::os_str::bytes::display_slice(d.os_str.as_inner(), f);
  }
};
template <>
struct Debug<std::ffi::OsStr> {
  static Result fmt(std::ffi::OsStr s, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(s.as_inner(), f);
  }
};
template <>
struct Debug<std::ffi::OsString> {
  static Result fmt(const std::ffi::OsString& s, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(s.as_os_str().as_inner(), f);
  }
};
template <>
struct Debug<std::ffi::BoxedOsStr> {
  static Result fmt(const std::ffi::BoxedOsStr& s, Formatter& f) {
    return std::sys::os_str::bytes::debug_slice(s.as_os_str().as_inner(), f);
  }
};
}  // namespace nolm::core::fmt

// Owned OS strings are their byte vector or block: they relocate as bytes.
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::sys::os_str::Buf);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::ffi::OsString);
NOLM_TRIVIALLY_RELOCATABLE(nolm::std::ffi::BoxedOsStr);
