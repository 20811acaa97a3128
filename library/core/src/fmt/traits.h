// The formatting traits, as class templates specialised per type.
//
// `Display<T>`, `Debug<T>` and the radix, exponent and pointer forms each
// provide `static fmt::Result fmt(const T& value, Formatter& f)`. A type that
// has no specialisation of the trait a placeholder asks for is a compile
// error where the format arguments are built. An argument entry holds a
// pointer to the value and `thunk<Trait, T>`, which casts it back and calls
// the specialisation.
#pragma once

#include <type_traits>

#include "core/src/fmt/arguments.h"
#include "core/src/fmt/result.h"

namespace nolm::core::fmt {

class Formatter;

template <class T>
struct Display;
template <class T>
struct Debug;
template <class T>
struct LowerHex;
template <class T>
struct UpperHex;
template <class T>
struct Octal;
template <class T>
struct Binary;
template <class T>
struct LowerExp;
template <class T>
struct UpperExp;
template <class T>
struct Pointer;

template <template <class> class Trait, class T>
concept Implements = requires(const T& v, Formatter& f) {
  Trait<T>::fmt(v, f);
};

template <template <class> class Trait, class T>
Result thunk(const void* value, Formatter& f) {
  return Trait<T>::fmt(*static_cast<const T*>(value), f);
}

// `Trait` for a handle that formats as the value it points at (a box, a
// shared pointer, a lock guard):
//   struct Display<Box<T>> : FormatsAsPointee<Display, T> {};
template <template <class> class Trait, class T>
struct FormatsAsPointee {
  template <class Handle>
  static Result fmt(const Handle& handle, Formatter& f) {
    return Trait<T>::fmt(*handle, f);
  }
};

// The entry for `value` formatted with `Trait`.
template <template <class> class Trait, class T>
constexpr ArgEntry arg_entry(const T& value) {
  return ArgEntry::from_value(static_cast<const void*>(&value), &thunk<Trait, T>);
}

}  // namespace nolm::core::fmt
