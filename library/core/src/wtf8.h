// `Wtf8`: a borrowed WTF-8 string, UTF-8 extended with unpaired surrogates.
//
// Every code point is encoded as in UTF-8, surrogates U+D800-U+DFFF
// included (ED A0-BF 80-BF); a lead surrogate is never directly followed by
// a trail surrogate (such a pair is stored as its supplementary character),
// so the encoding of each sequence of code points is unique. Text without
// surrogates is plain UTF-8. This is the form in which the library carries
// UTF-16 data that may be ill-formed (`Wtf8Buf::from_wide`).
//
//   code_points()   the code points (`CodePoint`, surrogates included)
//   encode_wide()   the same as 16-bit units (supplementary characters as
//                   surrogate pairs)
//   slice(b, e)     bytes [b, e); both ends must be code-point boundaries,
//                   else `slice_error_fail` panics
//
// Display: the text padded like a `Str` when there is no surrogate;
// otherwise each surrogate as U+FFFD and no padding. Debug: a quoted,
// escaped literal with each surrogate as \u{d800}.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/error.h"
#include "core/src/str/str.h"

namespace nolm::core::fmt {
class Formatter;
}

namespace nolm::core::wtf8 {

// A Unicode code point, surrogates included: a value up to 0x10FFFF.
// Debug: "U+" and at least four upper-case hexadecimal digits.
class CodePoint {
 public:
  // The value as a code point when it is at most 0x10FFFF.
  static constexpr Option<CodePoint> from_u32(u32 value) {
    if (value > 0x10FFFF) return None;
    return CodePoint(value);
  }
  static constexpr CodePoint from_u32_unchecked(u32 value) { return CodePoint(value); }
  static constexpr CodePoint from_char(char32_t c) { return CodePoint(static_cast<u32>(c)); }

  constexpr u32 to_u32() const { return value_; }
  constexpr bool is_surrogate() const { return value_ >= 0xD800 && value_ <= 0xDFFF; }
  // The value as a character, nothing for a surrogate.
  constexpr Option<char32_t> to_char() const {
    if (is_surrogate()) return None;
    return static_cast<char32_t>(value_);
  }
  // A surrogate becomes U+FFFD.
  constexpr char32_t to_char_lossy() const {
    return is_surrogate() ? char32_t(0xFFFD) : static_cast<char32_t>(value_);
  }

  friend constexpr bool operator==(CodePoint a, CodePoint b) { return a.value_ == b.value_; }

 private:
  constexpr explicit CodePoint(u32 v) : value_(v) {}
  u32 value_;
};

class Wtf8CodePoints;
class EncodeWide;

struct Wtf8 {
  Slice<const u8> bytes;

  constexpr Wtf8() = default;
  // Text is valid WTF-8 as it is.
  Wtf8(Str s) : bytes(s.bytes(), s.len) {}
  template <usize N>
  Wtf8(const char (&lit)[N]) : Wtf8(Str(lit)) {}
  // The caller promises well-formed WTF-8.
  static constexpr Wtf8 from_bytes_unchecked(Slice<const u8> b) {
    Wtf8 w;
    w.bytes = b;
    return w;
  }

  Slice<const u8> as_bytes() const { return bytes; }
  usize len() const { return bytes.len; }
  bool is_empty() const { return bytes.len == 0; }

  // The first surrogate at or after byte `pos`: its byte offset and value.
  struct Surrogate {
    usize pos;
    u16 value;
  };
  NOLM_API Option<Surrogate> next_surrogate(usize pos) const;
  bool is_known_utf8() const { return next_surrogate(0).is_none(); }

  // The text when there is no surrogate; else the error of UTF-8
  // validation at the first one.
  NOLM_API Result<Str, str::Utf8Error> as_str() const;

  // True at 0, at the length, and before every byte that starts a code
  // point.
  bool is_code_point_boundary(usize index) const {
    if (index == 0) return true;
    if (index < bytes.len) return static_cast<signed char>(bytes.ptr[index]) >= -0x40;
    return index == bytes.len;
  }
  // Bytes [begin, end); panics (slice_error_fail) unless begin <= end and
  // both are code-point boundaries within the string.
  template <class L = panic::location::Location>
  Wtf8 slice(usize begin, usize end, const L& loc = L::caller()) const;

  Wtf8CodePoints code_points() const;
  EncodeWide encode_wide() const;

  friend bool operator==(Wtf8 a, Wtf8 b) {
    return a.bytes.len == b.bytes.len &&
           (a.bytes.len == 0 || __builtin_memcmp(a.bytes.ptr, b.bytes.ptr, a.bytes.len) == 0);
  }
};

// The slicing failure: "assertion failed: begin <= end" when the range is
// reversed, else "index {begin} and/or {end} in `{s:?}` do not lie on
// character boundary".
[[noreturn]] NOLM_API NOLM_COLD void slice_error_fail(Wtf8 s, usize begin, usize end,
                                                      const Location& loc = Location::caller());

template <class L>
Wtf8 Wtf8::slice(usize begin, usize end, const L& loc) const {
  if (NOLM_UNLIKELY(begin > end || !is_code_point_boundary(begin) ||
                    !is_code_point_boundary(end))) {
    slice_error_fail(*this, begin, end, loc);
  }
  return from_bytes_unchecked(bytes.slice_unchecked(begin, end));
}

// The code points of a WTF-8 string, front to back. Debug: the list of the
// code points not yet yielded.
class Wtf8CodePoints {
 public:
  explicit Wtf8CodePoints(Slice<const u8> bytes) : cur_(bytes.ptr), end_(bytes.ptr + bytes.len) {}

  NOLM_API Option<CodePoint> next();
  // The bytes not yet decoded.
  Wtf8 as_wtf8() const {
    return Wtf8::from_bytes_unchecked(Slice<const u8>(cur_, static_cast<usize>(end_ - cur_)));
  }

 private:
  const u8* cur_;
  const u8* end_;
};

// The 16-bit units of a WTF-8 string: UTF-16, with each surrogate code point
// as its own unit. Debug: the list of the units not yet yielded.
class EncodeWide {
 public:
  explicit EncodeWide(Wtf8CodePoints code_points) : code_points_(code_points) {}

  NOLM_API Option<u16> next();
  Wtf8CodePoints code_points() const { return code_points_; }
  Option<u16> pending() const {
    if (extra_ == 0) return None;
    return extra_;
  }

 private:
  Wtf8CodePoints code_points_;
  u16 extra_ = 0;  // the trail half of a pair still to be yielded, 0 if none
};

inline Wtf8CodePoints Wtf8::code_points() const {
  return Wtf8CodePoints(bytes);
}
inline EncodeWide Wtf8::encode_wide() const {
  return EncodeWide(code_points());
}

NOLM_API fmt::Result display_wtf8(Wtf8 s, fmt::Formatter& f);
NOLM_API fmt::Result debug_wtf8(Wtf8 s, fmt::Formatter& f);
NOLM_API fmt::Result debug_code_point(CodePoint c, fmt::Formatter& f);
NOLM_API fmt::Result debug_code_points(const Wtf8CodePoints& it, fmt::Formatter& f);
NOLM_API fmt::Result debug_encode_wide(const EncodeWide& it, fmt::Formatter& f);

}  // namespace nolm::core::wtf8

template <>
struct nolm::core::fmt::Display<nolm::core::wtf8::Wtf8> {
  static Result fmt(nolm::core::wtf8::Wtf8 s, Formatter& f) {
    return nolm::core::wtf8::display_wtf8(s, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::wtf8::Wtf8> {
  static Result fmt(nolm::core::wtf8::Wtf8 s, Formatter& f) {
    return nolm::core::wtf8::debug_wtf8(s, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::wtf8::CodePoint> {
  static Result fmt(nolm::core::wtf8::CodePoint c, Formatter& f) {
    return nolm::core::wtf8::debug_code_point(c, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::wtf8::Wtf8CodePoints> {
  static Result fmt(const nolm::core::wtf8::Wtf8CodePoints& it, Formatter& f) {
    return nolm::core::wtf8::debug_code_points(it, f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::core::wtf8::EncodeWide> {
  static Result fmt(const nolm::core::wtf8::EncodeWide& it, Formatter& f) {
    return nolm::core::wtf8::debug_encode_wide(it, f);
  }
};
