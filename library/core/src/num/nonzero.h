// `NonZero<T>`: an integer of type T that is never zero, and its parsing.
//
// `NonZero<T>::new_(v)` is none for 0. `from_str` parses the underlying
// type in radix 10 and then rejects 0 (including "-0" and "+0") with the
// `Zero` kind. Display and Debug are those of the value.
#pragma once

#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/num/error.h"
#include "core/src/num/int_parse.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::num {

template <ParseableInteger T>
class NonZero {
 public:
  using value_type = T;

  static constexpr Option<NonZero> new_(T v) {
    if (v == 0) return None;
    return NonZero(v);
  }
  // The caller guarantees v != 0.
  static constexpr NonZero new_unchecked(T v) { return NonZero(v); }

  constexpr T get() const { return value_; }

  static Result<NonZero, ParseIntError> from_str(Str src) {
    Result<T, ParseIntError> r = num::from_str<T>(src);
    if (r.is_err()) return Err(r.error());
    if (r.value() == 0) return Err(ParseIntError{IntErrorKind::Zero});
    return Ok(NonZero(r.value()));
  }

  friend constexpr bool operator==(NonZero a, NonZero b) { return a.value_ == b.value_; }

 private:
  constexpr explicit NonZero(T v) : value_(v) {}
  T value_;
};

template <class T>
inline constexpr bool is_non_zero = false;
template <class T>
inline constexpr bool is_non_zero<NonZero<T>> = true;

// `from_str<NonZero<T>>(text)`, beside `from_str<T>` for the plain types.
template <class N>
requires is_non_zero<N>
inline Result<N, ParseIntError> from_str(Str src) {
  return N::from_str(src);
}

using NonZeroU8 = NonZero<u8>;
using NonZeroU16 = NonZero<u16>;
using NonZeroU32 = NonZero<u32>;
using NonZeroU64 = NonZero<u64>;
using NonZeroU128 = NonZero<u128>;
using NonZeroUsize = NonZero<usize>;
using NonZeroI8 = NonZero<i8>;
using NonZeroI16 = NonZero<i16>;
using NonZeroI32 = NonZero<i32>;
using NonZeroI64 = NonZero<i64>;
using NonZeroI128 = NonZero<i128>;
using NonZeroIsize = NonZero<isize>;

static_assert(sizeof(NonZeroU32) == 4 && sizeof(NonZeroI128) == 16);

}  // namespace nolm::core::num

template <class T>
struct nolm::core::fmt::Display<nolm::core::num::NonZero<T>> {
  static Result fmt(const nolm::core::num::NonZero<T>& n, Formatter& f) {
    T v = n.get();
    return Display<T>::fmt(v, f);
  }
};
template <class T>
struct nolm::core::fmt::Debug<nolm::core::num::NonZero<T>> {
  static Result fmt(const nolm::core::num::NonZero<T>& n, Formatter& f) {
    T v = n.get();
    return Debug<T>::fmt(v, f);
  }
};

namespace nolm {
using core::num::NonZero;
}
