// The Debug forms of the generic vocabulary types, built on the builders:
//
//   Option<T>       Some(5)  None
//   Result<T, E>    Ok(5)    Err("bad")
//   Slice<T>        [1, 2, 3]
//
// With `#` the payload goes on its own indented line ("Some(\n    5,\n)").
// They live here rather than beside the types because the formatter itself
// includes option.h; everything reaches them through lang/prelude.h.
#pragma once

#include <type_traits>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::fmt {

template <class T>
requires Implements<Debug, ::std::remove_cvref_t<T>>
struct Debug<option::Option<T>> {
  static Result fmt(const option::Option<T>& o, Formatter& f) {
    if (o.is_none()) return f.write_str("None");
    return f.debug_tuple_field1_finish("Some", *o);
  }
};

template <class T, class E>
requires Implements<Debug, T> && Implements<Debug, E>
struct Debug<result::Result<T, E>> {
  static Result fmt(const result::Result<T, E>& r, Formatter& f) {
    if (r.is_ok()) return f.debug_tuple_field1_finish("Ok", r.value());
    return f.debug_tuple_field1_finish("Err", r.error());
  }
};

template <class T>
requires Implements<Debug, ::std::remove_const_t<T>>
struct Debug<slice::Slice<T>> {
  static Result fmt(const slice::Slice<T>& s, Formatter& f) {
    return f.debug_list().entries(s).finish();
  }
};

}  // namespace nolm::core::fmt
