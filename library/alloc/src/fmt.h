// Formatting into a new owned string.
//
// `format(args)` runs the formatting engine with a fresh `String` as the
// writer. The string starts with a capacity guessed from the record's
// literal pieces (`estimated_capacity`):
//
//   P = total byte length of the pieces
//   no pieces                                 0
//   no arguments                              P
//   first piece empty and P <= 15             0
//   otherwise                                 2 * P (0 if doubling overflows)
//
// `NOLM_FORMAT` of one plain `{}` of an integer or a text, with literal
// text around it, is known for that shape when the program compiles and
// builds the string directly (`format_lone_display`): the same bytes, and
// the same capacity, since it applies the same growth to the same writes
// (the text before, the sign, the digits or the text, the text after) and
// allocates once, as the staged writer behind `format_inner` does. Results
// longer than that writer's stage take the general path. The digits of 8-
// to 64-bit integers are written inline, and the block comes straight from
// the global allocator (`__nolm_alloc`, with the same request and failure
// path as `String::with_capacity`).
//
// A string never fails as a writer, so an error can only come from a
// formatting function that reported one by itself; that is a bug in the
// function and panics with "a formatting trait implementation returned an
// error when the underlying stream did not: Error".
#pragma once

#include <type_traits>

#include "alloc/src/alloc.h"
#include "alloc/src/raw_vec/raw_vec.h"
#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/digits.h"
#include "core/src/fmt/num.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "lang/format_args.h"
#include "lang/format_string.h"

namespace nolm::alloc::fmt {

// The starting capacity for literal pieces `pieces` and `args_len`
// arguments (table above).
constexpr usize estimated_capacity_of(const Str* pieces, usize pieces_len, usize args_len) {
  if (pieces_len == 0) return 0;
  usize pieces_length = 0;
  for (usize i = 0; i < pieces_len; ++i) pieces_length += pieces[i].len;
  if (args_len == 0) return pieces_length;

  // With arguments, a short record that starts with one (the empty first
  // piece) is mostly argument text: guess nothing. Otherwise leave room for
  // the arguments to be as long as the literal text.
  if (pieces[0].len == 0 && pieces_length <= 15) return 0;
  usize doubled;
  if (__builtin_mul_overflow(pieces_length, usize(2), &doubled)) return 0;
  return doubled;
}

// The starting capacity for formatting `args` (table above).
NOLM_API usize estimated_capacity(const core::fmt::Arguments& args);

// The bytes `format_inner` collects on the stack before it allocates.
inline constexpr usize STAGE_LEN = 256;

// The formatted text as a new string.
NOLM_API string::String format_inner(const core::fmt::Arguments& args);

inline string::String format(const core::fmt::Arguments& args) {
  return format_inner(args);
}

namespace detail {

template <class T>
concept DirectText = ::std::is_same_v<T, Str> || ::std::is_same_v<T, string::String>;
template <class T>
concept DirectArg = core::fmt::num::Integer<T> || DirectText<T>;

// Whether format string C, with the one argument T, is a plain `{}` with
// literal text around it, short enough that an integer's text always stays
// within the stage.
template <class C, class T>
constexpr bool is_lone_display() {
  if constexpr (!DirectArg<T>) {
    return false;
  } else {
    if (C::layout.has_placeholders || C::layout.slots_len != 1 || C::tables.parse.ph_len != 1)
      return false;
    if (C::slots.items[0].arg != 0 || C::slots.items[0].trait != lang::TraitKind::Display)
      return false;
    usize literal = 0;
    for (usize i = 0; i < C::layout.pieces; ++i) literal += C::pieces.items[i].len;
    return literal + 48 <= STAGE_LEN;
  }
}

// The capacity the staged writer reaches after a write of `n` bytes at
// length `len`: unchanged while the bytes fit, else grown as a string grows.
constexpr void staged_write(usize& capacity, usize& len, usize n) {
  if (n > capacity - len) capacity = raw_vec::RawVecInner::amortized_capacity(capacity, len + n, 1);
  len += n;
}

}  // namespace detail

namespace detail {

// A fresh block of `capacity` (> 0) bytes for the direct path, as
// `String::with_capacity` would allocate it: the same request to the
// global allocator, and the out-of-memory path with the same layout when it
// is refused. The capacities here are far below the largest block, so the
// capacity-overflow check of the general path cannot fire.
inline u8* new_text_block(usize capacity) {
  void* p = __nolm_alloc(capacity, 1);
  if (NOLM_UNLIKELY(p == nullptr)) ::nolm::alloc::alloc::handle_alloc_error(Layout{capacity, 1});
  return static_cast<u8*>(p);
}

// Copies n bytes, 1 <= n <= 40, with a few fixed-size moves (overlapping
// where n is not a multiple of their size) instead of a call to memcpy:
// the text of an integer is this short.
__attribute__((always_inline)) inline void copy_short(u8* d, const char* s, usize n) {
  if (n >= 8) {
    for (usize i = 0; i + 8 < n; i += 8) __builtin_memcpy(d + i, s + i, 8);
    __builtin_memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    __builtin_memcpy(d, s, 4);
    __builtin_memcpy(d + n - 4, s + n - 4, 4);
  } else {
    d[0] = static_cast<u8>(s[0]);
    d[n / 2] = static_cast<u8>(s[n / 2]);
    d[n - 1] = static_cast<u8>(s[n - 1]);
  }
}

// The decimal text of an integer, "-" first when it is negative, at the end
// of `buf`, and whether it has that sign. 8- to 64-bit values are written
// here, inline; 128-bit ones by the library's writer.
struct IntegerText {
  Str text;
  bool negative;
};
template <class T>
__attribute__((always_inline)) inline IntegerText integer_text(T v,
                                                               core::fmt::num::NumBuffer& buf) {
  namespace num = core::fmt::num;
  if constexpr (sizeof(T) == 16) {
    Str text = num::format_into(v, buf);
    return {text, text.bytes()[0] == '-'};
  } else {
    static_assert(sizeof buf.bytes >= num::digits::U64_DIGITS + 1);
    const auto m = num::internal::magnitude(v);
    usize start = num::digits::write_decimal(m.value, buf.bytes, sizeof buf.bytes);
    if constexpr (num::is_signed_integer<T>) {
      if (!m.is_nonnegative) buf.bytes[--start] = '-';
      return {Str(buf.bytes + start, sizeof buf.bytes - start), !m.is_nonnegative};
    } else {
      return {Str(buf.bytes + start, sizeof buf.bytes - start), false};
    }
  }
}

}  // namespace detail

// The string of compiled format C applied to the lone argument `v` (see the
// overview); `general` gives it through the general path, taken when the
// text would not fit the stage.
template <class C, class T, class General>
string::String format_lone_display(const T& v, General general) {
  constexpr Str before = C::pieces.items[0];
  constexpr Str after = C::layout.pieces == 2 ? C::pieces.items[1] : Str();
  usize capacity = estimated_capacity_of(C::pieces.data(), C::layout.pieces, 1);
  usize len = 0;
  if constexpr (before.len != 0) detail::staged_write(capacity, len, before.len);
  Str text;
  core::fmt::num::NumBuffer buf;
  if constexpr (core::fmt::num::Integer<T>) {
    const detail::IntegerText t = detail::integer_text(v, buf);
    text = t.text;
    // The sign is a write of its own.
    if (t.negative) {
      detail::staged_write(capacity, len, 1);
      detail::staged_write(capacity, len, text.len - 1);
    } else {
      detail::staged_write(capacity, len, text.len);
    }
  } else {
    if constexpr (::std::is_same_v<T, Str>) {
      text = v;
    } else {
      text = v.as_str();
    }
    if (NOLM_UNLIKELY(text.len > STAGE_LEN - before.len - after.len)) return general();
    detail::staged_write(capacity, len, text.len);
  }
  if constexpr (after.len != 0) detail::staged_write(capacity, len, after.len);
  // capacity >= len: the three pieces go straight into the new block. It
  // is empty only when the text and the literal pieces are.
  if (capacity == 0) return string::String();
  u8* p = detail::new_text_block(capacity);
  if constexpr (before.len != 0) __builtin_memcpy(p, before.ptr, before.len);
  if constexpr (core::fmt::num::Integer<T>) {
    detail::copy_short(p + before.len, text.ptr, text.len);
  } else if (text.len != 0) {  // an empty text may have no pointer at all
    __builtin_memcpy(p + before.len, text.ptr, text.len);
  }
  if constexpr (after.len != 0) __builtin_memcpy(p + before.len + text.len, after.ptr, after.len);
  return string::String::from_utf8_unchecked(vec::Vec<u8>::from_raw_parts(p, len, capacity));
}

// `NOLM_FORMAT`: the direct path for its shape, else the general one.
template <lang::FixedString S, class... A>
string::String format_compiled(const Location& loc, const A&... a) {
  using C = lang::Compiled<S, sizeof...(A)>;
  if constexpr (sizeof...(A) == 1) {
    if constexpr (detail::is_lone_display<C, A...>()) {
      return format_lone_display<C>(a...,
                                    [&] { return format_inner(lang::format_args<S>(loc, a...)); });
    } else {
      return format_inner(lang::format_args<S>(loc, a...));
    }
  } else {
    return format_inner(lang::format_args<S>(loc, a...));
  }
}

}  // namespace nolm::alloc::fmt
