// Display and Debug of the basic values: text, characters, booleans, the
// unit value, the formatting error, raw pointers and format records.
//
// Text and characters print as themselves with Display (padded) and quoted
// and escaped with Debug (never padded). A C++ `char` is a character; the
// fixed-width integer types are numbers (see num.h).
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::fmt {

NOLM_API Result display_str(Str s, Formatter& f);
NOLM_API Result debug_str(Str s, Formatter& f);
// Bytes that should be text but are not checked: formatted as `Str` when
// they are UTF-8, and otherwise lossily (Display: U+FFFD for each invalid
// run; Debug: \xNN escapes), never trusted.
NOLM_API Result display_bytes_lossy(Slice<const u8> bytes, Formatter& f);
NOLM_API Result debug_bytes_lossy(Slice<const u8> bytes, Formatter& f);
NOLM_API Result display_char(char32_t c, Formatter& f);
NOLM_API Result debug_char(char32_t c, Formatter& f);
NOLM_API Result display_bool(bool b, Formatter& f);
NOLM_API Result display_error(Formatter& f);
NOLM_API Result debug_error(Formatter& f);
NOLM_API Result debug_unit(Formatter& f);

namespace internal {
// Length of the text in a character array: up to its first zero byte.
template <usize N>
constexpr usize array_text_len(const char (&a)[N]) {
  usize n = 0;
  while (n < N && a[n] != 0) ++n;
  return n;
}
}  // namespace internal

template <>
struct Display<Str> {
  static Result fmt(const Str& s, Formatter& f) { return f.pad(s); }
};
template <>
struct Debug<Str> {
  static Result fmt(const Str& s, Formatter& f) { return debug_str(s, f); }
};
// String literals and other character arrays: the text up to the first zero.
template <usize N>
struct Display<char[N]> {
  static Result fmt(const char (&s)[N], Formatter& f) {
    return f.pad(Str(s, internal::array_text_len(s)));
  }
};
template <usize N>
struct Debug<char[N]> {
  static Result fmt(const char (&s)[N], Formatter& f) {
    return debug_str(Str(s, internal::array_text_len(s)), f);
  }
};

template <>
struct Display<char32_t> {
  static Result fmt(const char32_t& c, Formatter& f) { return display_char(c, f); }
};
template <>
struct Debug<char32_t> {
  static Result fmt(const char32_t& c, Formatter& f) { return debug_char(c, f); }
};
template <>
struct Display<char> {
  static Result fmt(const char& c, Formatter& f) {
    return display_char(static_cast<unsigned char>(c), f);
  }
};
template <>
struct Debug<char> {
  static Result fmt(const char& c, Formatter& f) {
    return debug_char(static_cast<unsigned char>(c), f);
  }
};

template <>
struct Display<bool> {
  static Result fmt(const bool& b, Formatter& f) { return display_bool(b, f); }
};
template <>
struct Debug<bool> {
  static Result fmt(const bool& b, Formatter& f) { return display_bool(b, f); }
};

template <>
struct Debug<Unit> {
  static Result fmt(const Unit&, Formatter& f) { return debug_unit(f); }
};

template <>
struct Display<Error> {
  static Result fmt(const Error&, Formatter& f) { return display_error(f); }
};
template <>
struct Debug<Error> {
  static Result fmt(const Error&, Formatter& f) { return debug_error(f); }
};

template <>
struct Debug<Result> {
  static Result fmt(const Result& r, Formatter& f) {
    return f.write_str(r.is_ok() ? Str("Ok(())") : Str("Err(Error)"));
  }
};

// C strings as text, up to the first zero byte; a null pointer prints
// "(null)". `{:p}` (the generic `Pointer<T*>` below) still prints the
// address. These are full specialisations beside the generic pointer
// forms, so every translation unit formats a `const char*` the same way.
template <>
struct Display<const char*> {
  static Result fmt(const char* const& s, Formatter& f) {
    if (s == nullptr) return f.pad("(null)");
    return display_bytes_lossy(Slice<const u8>(reinterpret_cast<const u8*>(s), __builtin_strlen(s)),
                               f);
  }
};
template <>
struct Debug<const char*> {
  static Result fmt(const char* const& s, Formatter& f) {
    if (s == nullptr) return f.write_str("(null)");
    return debug_bytes_lossy(Slice<const u8>(reinterpret_cast<const u8*>(s), __builtin_strlen(s)),
                             f);
  }
};
template <>
struct Display<char*> {
  static Result fmt(char* const& s, Formatter& f) { return Display<const char*>::fmt(s, f); }
};
template <>
struct Debug<char*> {
  static Result fmt(char* const& s, Formatter& f) { return Debug<const char*>::fmt(s, f); }
};

// Raw pointers: "0x" and the address in lower-case hexadecimal.
template <class T>
struct Pointer<T*> {
  static Result fmt(T* const& p, Formatter& f) {
    return pointer_fmt_inner(reinterpret_cast<usize>(p), f);
  }
};
template <class T>
struct Debug<T*> {
  static Result fmt(T* const& p, Formatter& f) {
    return pointer_fmt_inner(reinterpret_cast<usize>(p), f);
  }
};
template <>
struct Debug<decltype(nullptr)> {
  static Result fmt(const decltype(nullptr)&, Formatter& f) { return pointer_fmt_inner(0, f); }
};

// A nested record is written to the formatter's writer; the formatter's own
// options do not apply.
template <>
struct Display<Arguments> {
  static Result fmt(const Arguments& a, Formatter& f) { return write(f.writer(), a); }
};
template <>
struct Debug<Arguments> {
  static Result fmt(const Arguments& a, Formatter& f) { return write(f.writer(), a); }
};

}  // namespace nolm::core::fmt
