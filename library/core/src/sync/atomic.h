// The atomic value types and their Debug form.
//
// `AtomicBool`, `AtomicI8` .. `AtomicI64`, `AtomicIsize`, `AtomicU8` ..
// `AtomicU64`, `AtomicUsize` and `AtomicPtr<T>` are the C++ atomics
// themselves (`AtomicUsize` and `AtomicU64` are one type on this platform,
// as are `AtomicIsize` and `AtomicI64`). Their Debug form loads the value
// once (relaxed) and formats it exactly as the plain value's Debug, so the
// debug-hexadecimal flags apply to integers and padding to booleans.
#pragma once

#include <atomic>
#include <type_traits>

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::sync::atomic {

using AtomicBool = ::std::atomic<bool>;
using AtomicI8 = ::std::atomic<i8>;
using AtomicI16 = ::std::atomic<i16>;
using AtomicI32 = ::std::atomic<i32>;
using AtomicI64 = ::std::atomic<i64>;
using AtomicIsize = ::std::atomic<isize>;
using AtomicU8 = ::std::atomic<u8>;
using AtomicU16 = ::std::atomic<u16>;
using AtomicU32 = ::std::atomic<u32>;
using AtomicU64 = ::std::atomic<u64>;
using AtomicUsize = ::std::atomic<usize>;
template <class T>
using AtomicPtr = ::std::atomic<T*>;

static_assert(sizeof(AtomicBool) == 1 && sizeof(AtomicU32) == 4 && sizeof(AtomicU64) == 8);

}  // namespace nolm::core::sync::atomic

template <class T>
requires(::std::is_integral_v<T> || ::std::is_pointer_v<T>) &&
    nolm::core::fmt::Implements<nolm::core::fmt::Debug,
                                T> struct nolm::core::fmt::Debug<::std::atomic<T>> {
  static Result fmt(const ::std::atomic<T>& a, Formatter& f) {
    T v = a.load(::std::memory_order_relaxed);
    return Debug<T>::fmt(v, f);
  }
};
