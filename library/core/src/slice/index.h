// `Index`: an element index that remembers where it was written.
//
// Indexing operators take an `Index` instead of a bare `usize`. Any integer
// converts to it implicitly, and the conversion's defaulted
// `Location::caller()` is evaluated where the conversion happens, which is
// the caller's `v[i]`. So an out-of-range index panics with the caller's
// file and line, although `operator[]` can take no defaulted argument of
// its own. The location is a constant of the call site; after inlining,
// only the failing path reads it.
#pragma once

#include <type_traits>

#include "core/src/panic/location.h"
#include "core/src/primitive.h"

namespace nolm::core::slice {

struct Index {
  usize value;
  Location loc;

  template <class I>
  requires(!::std::is_same_v<::std::remove_cvref_t<I>, Index> &&
           ::std::is_convertible_v<I, usize>) constexpr Index(I i, const Location& where =
                                                                       Location::caller())
      : value(static_cast<usize>(i)), loc(where) {}
};

}  // namespace nolm::core::slice
