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
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/collections/try_reserve_error.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/char/escape.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "lang/traits.h"

namespace nolm::alloc::string {

using collections::TryReserveError;

class BoxedStr;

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

}  // namespace nolm::alloc::string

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
}  // namespace nolm::core::fmt

namespace nolm {
using alloc::string::BoxedStr;
using alloc::string::String;
}  // namespace nolm
