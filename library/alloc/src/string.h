// `String`: owned, growable UTF-8 text, and `BoxedStr`, its exactly-sized
// immutable form.
//
// A `String` is a `Vec<u8>` (capacity, pointer, length) whose bytes are
// always valid UTF-8; every operation here keeps that invariant, except
// `from_utf8_unchecked` and `as_mut_vec`, whose callers promise it.
// Growth is the vector's (amortised doubling, minimum capacity 8).
//
// A `String` is a formatting writer (`write_str`, `write_char`), so
// `core::fmt::as_write(s)` lets the formatting engine append to it.
// Characters are appended as their 1-4 byte UTF-8 encoding:
//
//   below U+0080    0xxxxxxx
//   below U+0800    110xxxxx 10xxxxxx
//   below U+10000   1110xxxx 10xxxxxx 10xxxxxx
//   otherwise       11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
//
// `BoxedStr` (pointer, length) owns a block of exactly `length` bytes; the
// empty one owns nothing and points at the dangling address 1.
//
// Conversions from bytes and UTF-16:
//
//   from_utf8(vec)            the vector itself as a string, or
//                             FromUtf8Error holding the vector unchanged
//   from_utf8_lossy(bytes)    CowStr: the bytes borrowed when they are
//                             valid, else a new string (capacity = input
//                             length) with one U+FFFD per invalid sequence
//   from_utf8_lossy_owned     the same, reusing the vector when it is valid
//   from_utf16(units)         capacity = number of units; FromUtf16Error
//                             at the first unpaired surrogate
//   from_utf16le/be(bytes)    units from byte pairs; an odd length fails
//   *_lossy                   U+FFFD for each unpaired surrogate and for an
//                             odd last byte
#pragma once

#include <compare>
#include <type_traits>
#include <utility>

#include "alloc/src/collections/try_reserve_error.h"
#include "core/src/hash/hash.h"
#include "alloc/src/vec/vec.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/char/escape.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/error.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::string {

using collections::TryReserveError;
using core::str::Utf8Error;

class BoxedStr;
class CowStr;
class FromUtf8Error;
struct FromUtf16Error;

class String {
 public:
  String() noexcept = default;
  static String new_() { return String(); }
  // Room for exactly `capacity` bytes; panics on failure.
  NOLM_API static String with_capacity(usize capacity);
  // A copy of the text with exactly its length as capacity.
  NOLM_API static String from(Str s);
  // Takes the bytes as they are; the caller promises they are UTF-8.
  static String from_utf8_unchecked(Vec<u8> bytes) { return String(::std::move(bytes)); }

  // The vector as a string when it is valid UTF-8 (no copy); otherwise the
  // error holds the vector unchanged.
  NOLM_API static Result<String, FromUtf8Error> from_utf8(Vec<u8> bytes);
  static Result<String, FromUtf8Error> try_from(Vec<u8> bytes);
  // The bytes borrowed when valid, else a copy with U+FFFD in place of each
  // invalid sequence.
  NOLM_API static CowStr from_utf8_lossy(Slice<const u8> bytes);
  // The vector itself when valid, else the lossy copy.
  NOLM_API static String from_utf8_lossy_owned(Vec<u8> bytes);

  NOLM_API static Result<String, FromUtf16Error> from_utf16(Slice<const u16> units);
  NOLM_API static String from_utf16_lossy(Slice<const u16> units);
  // Byte spans read as little- or big-endian units.
  NOLM_API static Result<String, FromUtf16Error> from_utf16le(Slice<const u8> bytes);
  NOLM_API static Result<String, FromUtf16Error> from_utf16be(Slice<const u8> bytes);
  NOLM_API static String from_utf16le_lossy(Slice<const u8> bytes);
  NOLM_API static String from_utf16be_lossy(Slice<const u8> bytes);

  // Collects characters: reserves one byte per character (the lower bound
  // of the encoded length), then appends each.
  NOLM_API static String from_chars(Slice<const char32_t> chars);
  template <class It>
  static String collect(It first, It last) {
    String s;
    if constexpr (requires { static_cast<usize>(last - first); }) {
      s.reserve(static_cast<usize>(last - first));
    }
    for (; first != last; ++first) s.push(static_cast<char32_t>(*first));
    return s;
  }

  Str as_str() const { return Str(reinterpret_cast<const char*>(vec_.data()), vec_.len()); }
  // A string is usable wherever a text view is: `starts_with(name, "x")`.
  operator Str() const { return as_str(); }
  // A copy in a standard string, or a standard view of the bytes:
  // `std::string(s)`, `std::string_view(s)`.
  template <class S>
  requires core::str::StdTextLike<S> && ::std::is_constructible_v<S, const char*, usize>
  explicit operator S() const { return S(reinterpret_cast<const char*>(vec_.data()), vec_.len()); }
  Slice<const u8> as_bytes() const { return vec_.as_slice(); }
  const Vec<u8>& as_vec() const { return vec_; }
  // The bytes for direct editing; the caller keeps them valid UTF-8.
  Vec<u8>& as_mut_vec() { return vec_; }
  Vec<u8> into_bytes() && { return ::std::move(vec_); }

  usize len() const { return vec_.len(); }
  usize capacity() const { return vec_.capacity(); }
  bool is_empty() const { return vec_.is_empty(); }

  NOLM_API void push_str(Str s);
  NOLM_API void push(char32_t c);

  void clear() { vec_.clear(); }
  // Shortens to `new_len` bytes; no effect when new_len >= len. Panics when
  // new_len is inside a character.
  NOLM_API void truncate(usize new_len, const Location& loc = Location::caller());
  bool is_char_boundary(usize index) const {
    if (index == 0 || index == len()) return true;
    if (index > len()) return false;
    return (vec_.data()[index] & 0xC0) != 0x80;
  }

  void reserve(usize additional) { vec_.reserve(additional); }
  void reserve_exact(usize additional) { vec_.reserve_exact(additional); }
  // Amortised growth (minimum capacity 8); the error instead of a panic.
  Result<Unit, TryReserveError> try_reserve(usize additional) {
    return vec_.try_reserve(additional);
  }
  // Growth to exactly len + additional; the error instead of a panic.
  Result<Unit, TryReserveError> try_reserve_exact(usize additional) {
    return vec_.try_reserve_exact(additional);
  }
  void shrink_to_fit() { vec_.shrink_to_fit(); }

  // Shrinks to the exact length and hands the block over.
  NOLM_API BoxedStr into_boxed_str() &&;

  // The formatting writer interface: appending never fails.
  core::fmt::Result write_str(Str s) {
    push_str(s);
    return core::fmt::ok();
  }
  core::fmt::Result write_char(char32_t c) {
    push(c);
    return core::fmt::ok();
  }

  friend bool operator==(const String& a, const String& b) { return a.as_str() == b.as_str(); }
  friend bool operator==(const String& a, Str b) { return a.as_str() == b; }
  // Ordered as their texts (bytewise).
  friend ::std::strong_ordering operator<=>(const String& a, const String& b) {
    return a.as_str() <=> b.as_str();
  }
  friend ::std::strong_ordering operator<=>(const String& a, Str b) { return a.as_str() <=> b; }

 private:
  explicit String(Vec<u8> bytes) : vec_(::std::move(bytes)) {}

  Vec<u8> vec_;
};
static_assert(sizeof(String) == 24);

class BoxedStr {
 public:
  BoxedStr() noexcept : ptr_(reinterpret_cast<u8*>(1)), len_(0) {}
  // Adopts a block of exactly `len` bytes of UTF-8 (the dangling pointer 1
  // when len is 0).
  static BoxedStr from_raw_parts(u8* ptr, usize len) { return BoxedStr(ptr, len); }

  BoxedStr(BoxedStr&& o) noexcept : ptr_(o.ptr_), len_(o.len_) { o.forget(); }
  BoxedStr& operator=(BoxedStr&& o) noexcept {
    if (this != &o) {
      release();
      ptr_ = o.ptr_;
      len_ = o.len_;
      o.forget();
    }
    return *this;
  }
  BoxedStr(const BoxedStr& o) : BoxedStr(String::from(o.as_str()).into_boxed_str()) {}
  BoxedStr& operator=(const BoxedStr& o) {
    if (this != &o) *this = BoxedStr(o);
    return *this;
  }
  ~BoxedStr() { release(); }

  Str as_str() const { return Str(reinterpret_cast<const char*>(ptr_), len_); }
  usize len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  const u8* data() const { return ptr_; }
  // Back to a growable string whose capacity is the length.
  String into_string() && {
    u8* p = ptr_;
    usize n = len_;
    forget();
    return String::from_utf8_unchecked(Vec<u8>::from_raw_parts(p, n, n));
  }

  friend bool operator==(const BoxedStr& a, Str b) { return a.as_str() == b; }

 private:
  BoxedStr(u8* ptr, usize len) : ptr_(ptr), len_(len) {}
  void forget() {
    ptr_ = reinterpret_cast<u8*>(1);
    len_ = 0;
  }
  void release() {
    if (len_ != 0) __nolm_dealloc(ptr_, len_, 1);
  }

  u8* ptr_;
  usize len_;
};
static_assert(sizeof(BoxedStr) == 16);

// The rejected bytes of `String::from_utf8` and where they stop being
// UTF-8. Displays as the `Utf8Error`.
class FromUtf8Error {
 public:
  FromUtf8Error(Vec<u8> bytes, Utf8Error error) : bytes_(::std::move(bytes)), error_(error) {}

  Slice<const u8> as_bytes() const { return bytes_.as_slice(); }
  const Utf8Error& utf8_error() const { return error_; }
  Vec<u8> into_bytes() && { return ::std::move(bytes_); }
  // The bytes with one U+FFFD per invalid sequence; the valid prefix is
  // copied as it is and the vector is released.
  NOLM_API String into_utf8_lossy() &&;

  friend bool operator==(const FromUtf8Error& a, const FromUtf8Error& b) {
    return a.bytes_ == b.bytes_ && a.error_ == b.error_;
  }

 private:
  Vec<u8> bytes_;
  Utf8Error error_;
};

// A UTF-16 input held an unpaired surrogate (or, as bytes, an odd count).
// Displays "invalid utf-16: lone surrogate found".
struct FromUtf16Error {
  friend constexpr bool operator==(FromUtf16Error, FromUtf16Error) { return true; }
};

inline Result<String, FromUtf8Error> String::try_from(Vec<u8> bytes) {
  return from_utf8(::std::move(bytes));
}

// Copy-on-write text: a borrowed view or an owned string. What
// `from_utf8_lossy` returns; the borrowed form refers to the caller's bytes
// and lives no longer than they do.
class CowStr {
 public:
  // The empty text, borrowed.
  CowStr() = default;
  static CowStr borrowed(Str s) { return CowStr(s); }
  static CowStr owned(String s) { return CowStr(::std::move(s)); }

  bool is_borrowed() const { return !is_owned_; }
  bool is_owned() const { return is_owned_; }
  Str as_str() const { return is_owned_ ? owned_.as_str() : borrowed_; }
  usize len() const { return as_str().len; }
  bool is_empty() const { return as_str().is_empty(); }
  // The text as an owned string (a copy when borrowed).
  String into_owned() && { return is_owned_ ? ::std::move(owned_) : String::from(borrowed_); }
  // The owned string, made first from the borrowed text if needed.
  NOLM_API String& to_mut();
  // Appends: an empty left side takes `s` as a borrowed view, an empty `s`
  // changes nothing, otherwise the left side becomes owned (a borrowed one
  // is copied with capacity for both) and `s` is appended.
  NOLM_API void push_str(Str s);
  CowStr& operator+=(Str s) {
    push_str(s);
    return *this;
  }

  friend bool operator==(const CowStr& a, Str b) { return a.as_str() == b; }
  friend bool operator==(const CowStr& a, const CowStr& b) { return a.as_str() == b.as_str(); }

 private:
  explicit CowStr(Str s) : borrowed_(s) {}
  explicit CowStr(String s) : owned_(::std::move(s)), is_owned_(true) {}

  String owned_;
  Str borrowed_;
  bool is_owned_ = false;
};

NOLM_API core::fmt::Result display_from_utf8_error(const FromUtf8Error& e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_from_utf8_error(const FromUtf8Error& e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_from_utf16_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_from_utf16_error(core::fmt::Formatter& f);

}  // namespace nolm::alloc::string

// The string forms hash like `Str`, so any of them finds a `String` key.
template <>
struct nolm::core::hash::Hash<nolm::alloc::string::String> {
  template <class H>
  static void hash(const nolm::alloc::string::String& s, H& h) {
    write_str(h, s.as_str());
  }
  template <class H>
  static u64 hash_one(const nolm::alloc::string::String& s, H& h) {
    return finish_with_str(h, s.as_str());
  }
};
template <>
struct nolm::core::hash::Hash<nolm::alloc::string::BoxedStr> {
  template <class H>
  static void hash(const nolm::alloc::string::BoxedStr& s, H& h) {
    write_str(h, s.as_str());
  }
  template <class H>
  static u64 hash_one(const nolm::alloc::string::BoxedStr& s, H& h) {
    return finish_with_str(h, s.as_str());
  }
};
template <>
struct nolm::core::hash::Hash<nolm::alloc::string::CowStr> {
  template <class H>
  static void hash(const nolm::alloc::string::CowStr& s, H& h) {
    write_str(h, s.as_str());
  }
  template <class H>
  static u64 hash_one(const nolm::alloc::string::CowStr& s, H& h) {
    return finish_with_str(h, s.as_str());
  }
};

namespace nolm::core::fmt {
template <>
struct Display<alloc::string::String> {
  static Result fmt(const alloc::string::String& s, Formatter& f) { return f.pad(s.as_str()); }
};
template <>
struct Debug<alloc::string::String> {
  static Result fmt(const alloc::string::String& s, Formatter& f) {
    return Debug<Str>::fmt(s.as_str(), f);
  }
};
template <>
struct Display<alloc::string::BoxedStr> {
  static Result fmt(const alloc::string::BoxedStr& s, Formatter& f) { return f.pad(s.as_str()); }
};
template <>
struct Debug<alloc::string::BoxedStr> {
  static Result fmt(const alloc::string::BoxedStr& s, Formatter& f) {
    return Debug<Str>::fmt(s.as_str(), f);
  }
};
template <>
struct Display<alloc::string::CowStr> {
  static Result fmt(const alloc::string::CowStr& s, Formatter& f) { return f.pad(s.as_str()); }
};
template <>
struct Debug<alloc::string::CowStr> {
  static Result fmt(const alloc::string::CowStr& s, Formatter& f) {
    return Debug<Str>::fmt(s.as_str(), f);
  }
};
template <>
struct Display<alloc::string::FromUtf8Error> {
  static Result fmt(const alloc::string::FromUtf8Error& e, Formatter& f) {
    return alloc::string::display_from_utf8_error(e, f);
  }
};
template <>
struct Debug<alloc::string::FromUtf8Error> {
  static Result fmt(const alloc::string::FromUtf8Error& e, Formatter& f) {
    return alloc::string::debug_from_utf8_error(e, f);
  }
};
template <>
struct Display<alloc::string::FromUtf16Error> {
  static Result fmt(const alloc::string::FromUtf16Error&, Formatter& f) {
    return alloc::string::display_from_utf16_error(f);
  }
};
template <>
struct Debug<alloc::string::FromUtf16Error> {
  static Result fmt(const alloc::string::FromUtf16Error&, Formatter& f) {
    return alloc::string::debug_from_utf16_error(f);
  }
};
}  // namespace nolm::core::fmt

// A `String` is its `Vec<u8>`: it relocates as bytes.
NOLM_TRIVIALLY_RELOCATABLE(nolm::alloc::string::String);

namespace nolm {
using alloc::string::BoxedStr;
using alloc::string::CowStr;
using alloc::string::FromUtf16Error;
using alloc::string::FromUtf8Error;
using alloc::string::String;
}  // namespace nolm
