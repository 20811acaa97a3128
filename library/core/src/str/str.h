// `Str`: a borrowed view of UTF-8 text, a (pointer, length) pair of bytes,
// and `StrMut`, its mutable form.
//
// Invariant: the bytes are valid UTF-8. Constructors from literals and raw
// parts do not check this; code that takes untrusted bytes validates first
// (converts.h). A view never owns its bytes.
//
// Checked slicing (`slice`, `slice_from`, `slice_to`, `slice_inclusive`)
// takes byte offsets and panics at the caller's location when an offset is
// past the end, the range is reversed or an offset falls inside a
// character; the messages come from `slice_error_fail` (str.cpp):
//
//   "byte index 10 is out of bounds of `héllo`"
//   "begin <= end (4 <= 2) when slicing `héllo`"
//   "byte index 2 is not a char boundary; it is inside 'é' (bytes 1..3) of `héllo`"
//
// Texts longer than 256 bytes are shown cut at a character boundary, with
// "[...]" after them.
//
// Views convert to and from the standard library's strings without
// including its headers: `Str s = std_string;` views (and checks) the
// bytes, `std::string_view(s)` and `std::string(s)` convert back
// explicitly. Comparison is bytewise (`==`, `<=>`).
#pragma once

#include <compare>
#include <type_traits>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::panic::location {
struct Location;
}

namespace nolm::core::str {

struct Str;

// The slicing failures. `slice_error_fail` reports why [begin, end) is not
// a valid range of `s`; `_rt` is the same at run time, `_ct` the fixed
// message "failed to slice string" of the compile-time evaluator.
[[noreturn]] NOLM_API NOLM_COLD void slice_error_fail(Str s, usize begin, usize end,
                                                      const panic::location::Location& loc);
[[noreturn]] NOLM_API NOLM_COLD void slice_error_fail_rt(Str s, usize begin, usize end,
                                                         const panic::location::Location& loc);
[[noreturn]] NOLM_API NOLM_COLD void slice_error_fail_ct(Str s, usize begin, usize end,
                                                         const panic::location::Location& loc);
// Panics unless `s` is valid UTF-8: "text is not valid UTF-8: " and the
// error. Checks the views made from other programs' strings.
NOLM_API void check_utf8_view(Str s, const panic::location::Location& loc);

// A string type of the C++ standard library or one shaped like it
// (`std::string`, `std::string_view`): a `traits_type`, `char` elements,
// `data()` and `size()`. Naming the shape keeps this header free of those
// headers.
template <class S>
concept StdTextLike = requires(const S& s) {
  typename S::traits_type;
  s.data();
  s.size();
}
&&::std::is_same_v<typename S::value_type, char>&& ::std::is_convertible_v<
    decltype(::std::declval<const S&>().data()), const char*>;

namespace traits {
// An inclusive range ending at the largest offset:
// "attempted to index str up to maximum usize".
[[noreturn]] NOLM_API NOLM_COLD void str_index_overflow_fail(const panic::location::Location& loc);
}  // namespace traits

struct Str {
  const char* ptr = "";
  usize len = 0;

  constexpr Str() = default;
  constexpr Str(const char* p, usize n) : ptr(p), len(n) {}
  // A string literal; its terminating zero is not part of the text.
  template <usize N>
  constexpr Str(const char (&lit)[N]) : ptr(lit), len(N - 1) {}

  // A view of a standard string's bytes, checked to be UTF-8 (a panic at the
  // caller's location otherwise); the string must outlive the view.
  template <class S, class L = panic::location::Location>
  requires StdTextLike<S> Str(const S& s, const L& loc = L::caller())
      : ptr(s.data()), len(s.size()) {
    check_utf8_view(*this, loc);
  }
  // A standard string or view of the same bytes: `std::string_view(s)`.
  template <class S>
  requires StdTextLike<S> && ::std::is_constructible_v<S, const char*, usize>
  explicit operator S() const { return S(ptr, len); }

  // Text up to the first zero byte of a C string.
  static constexpr Str from_cstr(const char* s) {
    usize n = 0;
    while (s[n] != 0) ++n;
    return Str(s, n);
  }

  constexpr const char* data() const { return ptr; }
  constexpr usize size() const { return len; }
  constexpr bool is_empty() const { return len == 0; }
  constexpr const char* begin() const { return ptr; }
  constexpr const char* end() const { return ptr + len; }
  const u8* bytes() const { return reinterpret_cast<const u8*>(ptr); }

  // Bytes [from, from + n) without any check; the caller keeps the range
  // inside the text and on character boundaries.
  constexpr Str slice_unchecked(usize from, usize n) const { return Str(ptr + from, n); }

  // True at 0, at the length, and at every byte that is not a continuation
  // byte (10xxxxxx); false past the end.
  constexpr bool is_char_boundary(usize index) const {
    if (index == 0) return true;
    if (index < len) return static_cast<signed char>(ptr[index]) >= -0x40;
    return index == len;
  }
  // The largest character boundary at or below `index` (the length when
  // index is past it).
  constexpr usize floor_char_boundary(usize index) const {
    if (index >= len) return len;
    while (!is_char_boundary(index)) --index;
    return index;
  }

  // Bytes [begin, end); panics unless both are character boundaries within
  // the text and begin <= end. (`L` is always `Location`; the template
  // defers the use of the caller's location until the call.)
  template <class L = panic::location::Location>
  Str slice(usize begin, usize end, const L& loc = L::caller()) const {
    if (NOLM_UNLIKELY(begin > end || !is_char_boundary(begin) || !is_char_boundary(end)))
      slice_error_fail(*this, begin, end, loc);
    return Str(ptr + begin, end - begin);
  }
  // Bytes [begin, len).
  template <class L = panic::location::Location>
  Str slice_from(usize begin, const L& loc = L::caller()) const {
    if (NOLM_UNLIKELY(!is_char_boundary(begin))) slice_error_fail(*this, begin, len, loc);
    return Str(ptr + begin, len - begin);
  }
  // Bytes [0, end).
  template <class L = panic::location::Location>
  Str slice_to(usize end, const L& loc = L::caller()) const {
    if (NOLM_UNLIKELY(!is_char_boundary(end))) slice_error_fail(*this, 0, end, loc);
    return Str(ptr, end);
  }
  // Bytes [begin, last]; `last` may not be the largest offset.
  template <class L = panic::location::Location>
  Str slice_inclusive(usize begin, usize last, const L& loc = L::caller()) const {
    if (NOLM_UNLIKELY(last == static_cast<usize>(-1))) traits::str_index_overflow_fail(loc);
    return slice(begin, last + 1, loc);
  }

  friend constexpr bool operator==(Str a, Str b) {
    if (a.len != b.len) return false;
    if (!__builtin_is_constant_evaluated())
      return a.len == 0 || __builtin_memcmp(a.ptr, b.ptr, a.len) == 0;
    for (usize i = 0; i < a.len; ++i)
      if (a.ptr[i] != b.ptr[i]) return false;
    return true;
  }
  // Bytewise order, which for UTF-8 is the order of the code points; a
  // prefix comes first.
  friend constexpr ::std::strong_ordering operator<=>(Str a, Str b) {
    const usize n = a.len < b.len ? a.len : b.len;
    if (!__builtin_is_constant_evaluated()) {
      const int c = n == 0 ? 0 : __builtin_memcmp(a.ptr, b.ptr, n);
      if (c != 0) return c < 0 ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
    } else {
      for (usize i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a.ptr[i]);
        const unsigned char y = static_cast<unsigned char>(b.ptr[i]);
        if (x != y) return x <=> y;
      }
    }
    return a.len <=> b.len;
  }
};

static_assert(sizeof(Str) == 16);

// A mutable view of UTF-8 text; whoever writes through it keeps the bytes
// valid UTF-8.
struct StrMut {
  char* ptr = nullptr;
  usize len = 0;

  constexpr StrMut() = default;
  constexpr StrMut(char* p, usize n) : ptr(p), len(n) {}

  constexpr Str as_str() const { return Str(ptr, len); }
  constexpr operator Str() const { return as_str(); }
  u8* bytes() const { return reinterpret_cast<u8*>(ptr); }
};

static_assert(sizeof(StrMut) == 16);

}  // namespace nolm::core::str

namespace nolm {
using core::str::Str;
using core::str::StrMut;
}  // namespace nolm
