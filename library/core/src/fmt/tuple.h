// Debug of the C++ tuple types, the language's tuples: `(1, "a")`, a
// one-element tuple `(1,)`, the empty tuple `()`. With `#` each element goes
// on its own indented line. Elements that are references print the value
// they refer to.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::fmt {

template <class A, class B>
requires Implements<Debug, ::std::remove_cvref_t<A>> && Implements<Debug, ::std::remove_cvref_t<B>>
struct Debug<::std::pair<A, B>> {
  static Result fmt(const ::std::pair<A, B>& p, Formatter& f) {
    return f.debug_tuple_field2_finish("", p.first, p.second);
  }
};

template <class... T>
requires(Implements<Debug, ::std::remove_cvref_t<T>>&&...) struct Debug<::std::tuple<T...>> {
  static Result fmt(const ::std::tuple<T...>& t, Formatter& f) {
    if constexpr (sizeof...(T) == 0) {
      return f.pad("()");
    } else {
      DebugTuple b = f.debug_tuple("");
      ::std::apply([&](const auto&... item) { (b.field(item), ...); }, t);
      return b.finish();
    }
  }
};

}  // namespace nolm::core::fmt
