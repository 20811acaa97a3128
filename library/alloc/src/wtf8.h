// `Wtf8Buf`: the owned, growable WTF-8 string (see core/src/wtf8.h for the
// encoding), and the owned forms of a borrowed `Wtf8`.
//
// A `Wtf8Buf` is a byte vector plus `is_known_utf8`: true when the bytes are
// known to hold no surrogate (so they are valid UTF-8 and become a `String`
// without a scan); false means "not known", and the conversions scan.
//
//   from_wide(units)        UTF-16 decoding; pairs become supplementary
//                           characters, each unpaired surrogate is kept as
//                           its own three bytes
//   push(cp)                appends, joining a trail surrogate with a lead
//                           surrogate at the end into one character
//   push_code_point_unchecked(cp)
//                           appends the encoding of cp, surrogates
//                           included, without joining
//   into_string()           the bytes as a `String` when they hold no
//                           surrogate, else the buffer back
//   into_string_lossy()     each surrogate's three bytes replaced in place
//                           by EF BF BD (U+FFFD, the same length)
//
// The borrowed string's owned forms are free functions here, as `core`
// has no heap: `to_owned(w)`, `to_string_lossy(w)` (borrowed when there is
// no surrogate), `into_rc(w)` and `into_arc(w)` (a shared, exactly-sized
// copy).
#pragma once

#include <utility>

#include "alloc/src/boxed_bytes.h"
#include "alloc/src/rc.h"
#include "alloc/src/string.h"
#include "alloc/src/sync.h"
#include "alloc/src/vec/vec.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "core/src/wtf8.h"

namespace nolm::alloc::wtf8 {

using core::wtf8::CodePoint;
using core::wtf8::Wtf8;

// An exactly-sized, immutable WTF-8 string.
class BoxedWtf8 {
 public:
  BoxedWtf8() = default;
  explicit BoxedWtf8(boxed::BoxedBytes bytes) : bytes_(::std::move(bytes)) {}

  Wtf8 as_wtf8() const { return Wtf8::from_bytes_unchecked(bytes_.as_slice()); }
  usize len() const { return bytes_.len(); }
  boxed::BoxedBytes into_bytes() && { return ::std::move(bytes_); }

  friend bool operator==(const BoxedWtf8& a, const BoxedWtf8& b) {
    return a.as_wtf8() == b.as_wtf8();
  }

 private:
  boxed::BoxedBytes bytes_;
};

class Wtf8Buf {
 public:
  Wtf8Buf() = default;
  static Wtf8Buf new_() { return Wtf8Buf(); }
  static Wtf8Buf with_capacity(usize capacity) {
    return Wtf8Buf(Vec<u8>::with_capacity(capacity), true);
  }
  // A copy of the text (known UTF-8).
  static Wtf8Buf from_str(Str s) { return Wtf8Buf(Vec<u8>::from(s), true); }
  // Takes the string's bytes (known UTF-8).
  static Wtf8Buf from_string(string::String s) {
    return Wtf8Buf(::std::move(s).into_bytes(), true);
  }
  // The caller promises well-formed WTF-8; surrogates are not known absent.
  static Wtf8Buf from_bytes_unchecked(Vec<u8> bytes) { return Wtf8Buf(::std::move(bytes), false); }
  // Reserves one byte per unit, then decodes.
  NOLM_API static Wtf8Buf from_wide(Slice<const u16> units);
  // The boxed string back as a buffer (capacity = length).
  static Wtf8Buf from_box(BoxedWtf8 boxed) {
    return Wtf8Buf(::std::move(boxed).into_bytes().into_vec(), false);
  }

  Wtf8 as_slice() const { return Wtf8::from_bytes_unchecked(bytes_.as_slice()); }
  Slice<const u8> as_bytes() const { return bytes_.as_slice(); }
  bool is_known_utf8() const { return is_known_utf8_; }
  usize len() const { return bytes_.len(); }
  usize capacity() const { return bytes_.capacity(); }
  bool is_empty() const { return bytes_.is_empty(); }

  void reserve(usize additional) { bytes_.reserve(additional); }
  void reserve_exact(usize additional) { bytes_.reserve_exact(additional); }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  // Empties the buffer (keeping its block); it is UTF-8 again.
  void clear() {
    bytes_.clear();
    is_known_utf8_ = true;
  }
  // Shortens to `new_len` bytes; panics (core::wtf8::slice_error_fail)
  // when that is not a code-point boundary.
  NOLM_API void truncate(usize new_len, const Location& loc = Location::caller());

  void push_str(Str s) { bytes_.extend_from_slice(Slice<const u8>(s.bytes(), s.len)); }
  NOLM_API void push_char(char32_t c);
  // Appends, joining a lead surrogate at the end with a trail surrogate at
  // the start of `other`.
  NOLM_API void push_wtf8(Wtf8 other);
  // Appends one code point, joining a trailing lead surrogate with a trail
  // surrogate.
  NOLM_API void push(CodePoint cp);
  // Appends the code point's 1-4 byte encoding as it is (a surrogate makes
  // the buffer no longer known to be UTF-8).
  NOLM_API void push_code_point_unchecked(CodePoint cp);

  NOLM_API Result<string::String, Wtf8Buf> into_string() &&;
  NOLM_API string::String into_string_lossy() &&;
  BoxedWtf8 into_box() && { return BoxedWtf8(boxed::BoxedBytes::from_vec(::std::move(bytes_))); }
  Vec<u8> into_bytes() && { return ::std::move(bytes_); }

  friend bool operator==(const Wtf8Buf& a, const Wtf8Buf& b) {
    return a.as_slice() == b.as_slice();
  }

 private:
  Wtf8Buf(Vec<u8> bytes, bool known) : bytes_(::std::move(bytes)), is_known_utf8_(known) {}
  // The value of a lead surrogate that ends the buffer.
  Option<u16> final_lead_surrogate() const;

  Vec<u8> bytes_;
  bool is_known_utf8_ = true;
};
static_assert(sizeof(Wtf8Buf) == 32);

// A new buffer holding a copy of `w`.
NOLM_API Wtf8Buf to_owned(Wtf8 w);
// The text of `w` with each surrogate as U+FFFD: borrowed when there is
// none, else a new string of the same length.
NOLM_API string::CowStr to_string_lossy(Wtf8 w);
// Shared, exactly-sized copies of `w`.
NOLM_API rc::Rc<BoxedWtf8> into_rc(Wtf8 w);
NOLM_API sync::Arc<BoxedWtf8> into_arc(Wtf8 w);

}  // namespace nolm::alloc::wtf8

template <>
struct nolm::core::fmt::Display<nolm::alloc::wtf8::Wtf8Buf> {
  static Result fmt(const nolm::alloc::wtf8::Wtf8Buf& s, Formatter& f) {
    return nolm::core::wtf8::display_wtf8(s.as_slice(), f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::alloc::wtf8::Wtf8Buf> {
  static Result fmt(const nolm::alloc::wtf8::Wtf8Buf& s, Formatter& f) {
    return nolm::core::wtf8::debug_wtf8(s.as_slice(), f);
  }
};
template <>
struct nolm::core::fmt::Display<nolm::alloc::wtf8::BoxedWtf8> {
  static Result fmt(const nolm::alloc::wtf8::BoxedWtf8& s, Formatter& f) {
    return nolm::core::wtf8::display_wtf8(s.as_wtf8(), f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::alloc::wtf8::BoxedWtf8> {
  static Result fmt(const nolm::alloc::wtf8::BoxedWtf8& s, Formatter& f) {
    return nolm::core::wtf8::debug_wtf8(s.as_wtf8(), f);
  }
};

// The vector and a flag: relocate as bytes.
NOLM_TRIVIALLY_RELOCATABLE(nolm::alloc::wtf8::Wtf8Buf);
NOLM_TRIVIALLY_RELOCATABLE(nolm::alloc::wtf8::BoxedWtf8);
