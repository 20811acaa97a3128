// `CString` (owned) and `CStr` (borrowed): NUL-terminated byte strings for
// the C library, with the errors of building them.
//
// Both are (pointer, length) pairs whose length counts the terminator.
// Invariants: the last byte is 0 and no other byte is 0. A `CString` owns a
// block of exactly `length` bytes (no spare capacity); when it is released
// its first byte is overwritten with 0 before the block is freed, so a
// stale `as_ptr()` kept by C code reads an empty string rather than old
// contents.
//
// Checks look for 0 bytes with the word-at-a-time `memchr`. The two
// interior-NUL errors word their position differently on purpose: "at pos "
// for an owned vector (`FromVecWithNulError`), "at byte position " for
// borrowed bytes (`FromBytesWithNulError`).
//
// Debug of a C string is the escaped byte-string form of its bytes without
// the terminator: printable ASCII as itself, \t \n \r \' \" \\ escaped,
// other ASCII control bytes and invalid UTF-8 bytes as \xNN (lower-case),
// other characters by their debug escape.
#pragma once

#include <compare>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/error.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::ffi::c_str {

class CString;
class IntoStringError;

// ---------------------------------------------------------------------------
// Errors

// `CString::new_` found a 0 byte; gives the bytes back.
class NulError {
 public:
  NulError(usize position, Vec<u8> bytes) : position_(position), bytes_(::std::move(bytes)) {}

  usize nul_position() const { return position_; }
  Slice<const u8> as_bytes() const { return bytes_.as_slice(); }
  Vec<u8> into_vec() && { return ::std::move(bytes_); }

 private:
  usize position_;
  Vec<u8> bytes_;
};

enum class FromBytesWithNulErrorKind : u8 { InteriorNul = 0, NotNulTerminated = 1 };

// `CString::from_vec_with_nul` refused the vector; gives it back.
class FromVecWithNulError {
 public:
  FromVecWithNulError(FromBytesWithNulErrorKind kind, usize position, Vec<u8> bytes)
      : kind_(kind), position_(position), bytes_(::std::move(bytes)) {}

  FromBytesWithNulErrorKind kind() const { return kind_; }
  // The position of the interior 0 byte (InteriorNul only).
  usize nul_position() const { return position_; }
  Slice<const u8> as_bytes() const { return bytes_.as_slice(); }
  Vec<u8> into_bytes() && { return ::std::move(bytes_); }

 private:
  FromBytesWithNulErrorKind kind_;
  usize position_;
  Vec<u8> bytes_;
};

// `CStr::from_bytes_with_nul` refused the bytes.
class FromBytesWithNulError {
 public:
  static constexpr FromBytesWithNulError interior_nul(usize position) {
    return FromBytesWithNulError(FromBytesWithNulErrorKind::InteriorNul, position);
  }
  static constexpr FromBytesWithNulError not_nul_terminated() {
    return FromBytesWithNulError(FromBytesWithNulErrorKind::NotNulTerminated, 0);
  }

  constexpr FromBytesWithNulErrorKind kind() const { return kind_; }
  constexpr usize nul_position() const { return position_; }
  friend constexpr bool operator==(FromBytesWithNulError a, FromBytesWithNulError b) {
    return a.kind_ == b.kind_ && a.position_ == b.position_;
  }

 private:
  constexpr FromBytesWithNulError(FromBytesWithNulErrorKind kind, usize position)
      : kind_(kind), position_(position) {}

  FromBytesWithNulErrorKind kind_;
  usize position_;
};

// `CStr::from_bytes_until_nul` found no 0 byte.
struct FromBytesUntilNulError {
  friend constexpr bool operator==(FromBytesUntilNulError, FromBytesUntilNulError) { return true; }
};

// ---------------------------------------------------------------------------
// Borrowed C string

class CStr {
 public:
  // The empty C string (a static one-byte "\0").
  CStr() : ptr_(reinterpret_cast<const u8*>("")), len_(1) {}

  // Accepts `bytes` when its first 0 byte is its last byte.
  NOLM_API static Result<CStr, FromBytesWithNulError> from_bytes_with_nul(Slice<const u8> bytes);
  // The prefix of `bytes` up to and including its first 0 byte.
  NOLM_API static Result<CStr, FromBytesUntilNulError> from_bytes_until_nul(Slice<const u8> bytes);
  // `bytes` ends in its only 0 byte; not checked.
  static CStr from_bytes_with_nul_unchecked(Slice<const u8> bytes) {
    return CStr(bytes.ptr, bytes.len);
  }
  // The C string at `p` (up to its terminator).
  static CStr from_ptr(const char* p) {
    return CStr(reinterpret_cast<const u8*>(p), __builtin_strlen(p) + 1);
  }

  const char* as_ptr() const { return reinterpret_cast<const char*>(ptr_); }
  // Number of bytes without the terminator.
  usize count_bytes() const { return len_ - 1; }
  bool is_empty() const { return len_ == 1; }
  Slice<const u8> to_bytes() const { return Slice<const u8>(ptr_, len_ - 1); }
  Slice<const u8> to_bytes_with_nul() const { return Slice<const u8>(ptr_, len_); }

  // An exactly sized owned copy.
  NOLM_API CString to_owned() const;

  // The bytes without the terminator as text, when they are UTF-8.
  NOLM_API Result<Str, core::str::Utf8Error> to_str() const;
  // The bytes without the terminator as text: borrowed when they are
  // UTF-8, else a copy with U+FFFD for each invalid sequence.
  NOLM_API string::CowStr to_string_lossy() const;

  friend bool operator==(CStr a, CStr b) {
    return a.len_ == b.len_ && __builtin_memcmp(a.ptr_, b.ptr_, a.len_) == 0;
  }
  // Bytewise, without the terminator: a prefix comes first.
  friend ::std::strong_ordering operator<=>(CStr a, CStr b) {
    return a.to_bytes() <=> b.to_bytes();
  }

 private:
  CStr(const u8* ptr, usize len) : ptr_(ptr), len_(len) {}

  const u8* ptr_;
  usize len_;  // including the terminator
};
static_assert(sizeof(CStr) == 16);

// ---------------------------------------------------------------------------
// Owned C string

class CString {
 public:
  // A one-byte block holding 0.
  NOLM_API CString();

  // A copy of `bytes` with a terminator: allocates exactly len + 1 bytes.
  // NulError (position, the bytes) if `bytes` holds a 0 byte.
  NOLM_API static Result<CString, NulError> new_(Slice<const u8> bytes);
  static Result<CString, NulError> new_(Str text) {
    return new_(Slice<const u8>(text.bytes(), text.len));
  }
  // Takes the vector over, appending the terminator (growing by exactly
  // one byte if full). NulError with the vector if it holds a 0 byte.
  NOLM_API static Result<CString, NulError> new_(Vec<u8>&& bytes);

  // Accepts a vector whose only 0 byte is its last; shrinks it to exact
  // size.
  NOLM_API static Result<CString, FromVecWithNulError> from_vec_with_nul(Vec<u8> bytes);
  // Appends the terminator and shrinks; `bytes` must hold no 0 byte.
  NOLM_API static CString from_vec_unchecked(Vec<u8> bytes);
  // Shrinks to exact size; `bytes` must end in its only 0 byte.
  NOLM_API static CString from_vec_with_nul_unchecked(Vec<u8> bytes);
  // Takes back a block handed out by `into_raw`; its length is the C string
  // length plus 1.
  NOLM_API static CString from_raw(char* ptr);

  NOLM_API CString(const CString& o);
  CString(CString&& o) noexcept : ptr_(o.ptr_), len_(o.len_) { o.forget(); }
  CString& operator=(const CString& o) {
    if (this != &o) *this = CString(o);
    return *this;
  }
  CString& operator=(CString&& o) noexcept {
    if (this != &o) {
      release();
      ptr_ = o.ptr_;
      len_ = o.len_;
      o.forget();
    }
    return *this;
  }
  ~CString() { release(); }

  // Gives the block to C code; take it back with `from_raw`.
  char* into_raw() && {
    char* p = reinterpret_cast<char*>(ptr_);
    forget();
    return p;
  }
  // The block as a byte vector without the terminator (length n, capacity
  // n + 1) or with it (length = capacity = n + 1).
  NOLM_API Vec<u8> into_bytes() &&;
  NOLM_API Vec<u8> into_bytes_with_nul() &&;
  // The bytes without the terminator as a string (reusing the block), when
  // they are UTF-8; otherwise the error gives this string back unchanged.
  NOLM_API Result<string::String, IntoStringError> into_string() &&;

  CStr as_c_str() const { return CStr::from_bytes_with_nul_unchecked(Slice<const u8>(ptr_, len_)); }
  const char* as_ptr() const { return reinterpret_cast<const char*>(ptr_); }
  Slice<const u8> as_bytes() const { return Slice<const u8>(ptr_, len_ - 1); }
  Slice<const u8> as_bytes_with_nul() const { return Slice<const u8>(ptr_, len_); }

  friend bool operator==(const CString& a, const CString& b) {
    return a.as_c_str() == b.as_c_str();
  }
  friend ::std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return a.as_c_str() <=> b.as_c_str();
  }

 private:
  CString(u8* ptr, usize len) : ptr_(ptr), len_(len) {}
  // A moved-from string owns nothing.
  void forget() {
    ptr_ = nullptr;
    len_ = 0;
  }
  NOLM_API void release();

  u8* ptr_;
  usize len_;  // including the terminator; 0 only when moved from
};
static_assert(sizeof(CString) == 16);

// `CString::into_string` found bytes that are not UTF-8; gives the string
// back. Displays "C string contained non-utf8 bytes".
class IntoStringError {
 public:
  IntoStringError(CString inner, core::str::Utf8Error error)
      : inner_(::std::move(inner)), error_(error) {}

  CString into_cstring() && { return ::std::move(inner_); }
  const CString& as_cstring() const { return inner_; }
  const core::str::Utf8Error& utf8_error() const { return error_; }

 private:
  CString inner_;
  core::str::Utf8Error error_;
};

// The Display and Debug forms.
NOLM_API core::fmt::Result debug_c_str(CStr s, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_nul_error(const NulError& e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_nul_error(const NulError& e, core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_from_vec_with_nul_error(const FromVecWithNulError& e,
                                                           core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_from_vec_with_nul_error(const FromVecWithNulError& e,
                                                         core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_from_bytes_with_nul_error(FromBytesWithNulError e,
                                                             core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_from_bytes_with_nul_error(FromBytesWithNulError e,
                                                           core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_from_bytes_until_nul_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_from_bytes_until_nul_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result display_into_string_error(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_into_string_error(const IntoStringError& e,
                                                   core::fmt::Formatter& f);

}  // namespace nolm::alloc::ffi::c_str

namespace nolm::alloc::ffi {
using c_str::CStr;
using c_str::CString;
using c_str::FromBytesUntilNulError;
using c_str::FromBytesWithNulError;
using c_str::FromVecWithNulError;
using c_str::IntoStringError;
using c_str::NulError;
}  // namespace nolm::alloc::ffi

namespace nolm::core::fmt {

#define NOLM_C_STR_FMT(Trait, Type, fn, ...)                                             \
  template <>                                                                            \
  struct Trait<alloc::ffi::c_str::Type> {                                                \
    static Result fmt([[maybe_unused]] const alloc::ffi::c_str::Type& v, Formatter& f) { \
      return alloc::ffi::c_str::fn(__VA_ARGS__);                                         \
    }                                                                                    \
  };
NOLM_C_STR_FMT(Debug, CStr, debug_c_str, v, f)
NOLM_C_STR_FMT(Debug, CString, debug_c_str, v.as_c_str(), f)
NOLM_C_STR_FMT(Display, NulError, display_nul_error, v, f)
NOLM_C_STR_FMT(Debug, NulError, debug_nul_error, v, f)
NOLM_C_STR_FMT(Display, FromVecWithNulError, display_from_vec_with_nul_error, v, f)
NOLM_C_STR_FMT(Debug, FromVecWithNulError, debug_from_vec_with_nul_error, v, f)
NOLM_C_STR_FMT(Display, FromBytesWithNulError, display_from_bytes_with_nul_error, v, f)
NOLM_C_STR_FMT(Debug, FromBytesWithNulError, debug_from_bytes_with_nul_error, v, f)
NOLM_C_STR_FMT(Display, FromBytesUntilNulError, display_from_bytes_until_nul_error, f)
NOLM_C_STR_FMT(Debug, FromBytesUntilNulError, debug_from_bytes_until_nul_error, f)
NOLM_C_STR_FMT(Display, IntoStringError, display_into_string_error, f)
NOLM_C_STR_FMT(Debug, IntoStringError, debug_into_string_error, v, f)
#undef NOLM_C_STR_FMT

}  // namespace nolm::core::fmt

// An owned C string is a boxed byte block.
NOLM_TRIVIALLY_RELOCATABLE(nolm::alloc::ffi::c_str::CString);
