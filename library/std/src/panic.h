// Catching panics: `std::panic::catch_unwind`.
//
// `catch_unwind(f)` calls `f()`. Its value comes back as `Ok(value)` (`Ok(Unit)`
// for a function returning void); a panic that unwinds out of `f` stops
// here and comes back as `Err(payload)`, the boxed value the panic carried
// (a `Str` for a plain-text panic, a `String` for a formatted one). Every
// C++ frame between the panic and the catch has run its destructors.
//
// It is built on the module's own copy of the catch frame,
// `__nolm_try_local` (lang/try.h), so the path without a panic costs a
// direct call into the catch frame and its call of `f` through a pointer;
// nothing is allocated. `f` is inlined into the function the frame calls,
// which takes `f` itself as its data: a closure returning nothing, or a
// value that comes back in the return register (an integer, enumeration or
// pointer), hands its value back through the frame, so a closure ending in
// a call jumps to it; any other value is built in a slot in the caller's
// frame. A foreign exception (a C++ throw) reaching the catch ends the
// process with "Nolm cannot catch foreign exceptions".
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "lang/try.h"

namespace nolm::std::panicking::catch_unwind {
// Takes the payload out of a caught exception and undoes the panic count
// (std/src/panicking.h).
NOLM_API ::nolm::alloc::boxed::BoxAny cleanup(void* exception);
}  // namespace nolm::std::panicking::catch_unwind

namespace nolm::std::panic {

namespace detail {

// A value of type `R` comes back in %rax, in its low bytes.
template <class R>
inline constexpr bool IN_REGISTER = sizeof(R) <= 8 &&
                                    (::std::is_integral_v<R> || ::std::is_enum_v<R> ||
                                     ::std::is_pointer_v<R>);

template <class F>
using CatchValue = ::std::conditional_t<::std::is_void_v<::std::invoke_result_t<F&>>, Unit,
                                        ::std::invoke_result_t<F&>>;

// The function the catch frame calls when the value needs no slot: the
// data is `f`.
template <class F>
auto call_direct(void* data) {
  return (*static_cast<F*>(data))();
}

// For any other value: the data is the slot, in the caller's frame, and the
// value is built in it.
template <class F, class R>
struct CatchSlot {
  F* f;
  union {
    R value;
  };
  CatchSlot(F* fn) : f(fn) {}
  ~CatchSlot() {}  // the owner destroys the value once it is built

  static void call(void* data) {
    auto* slot = static_cast<CatchSlot*>(data);
    ::new (static_cast<void*>(&slot->value)) R((*slot->f)());
  }
};

// `fn` in the type the catch frame takes; the frame passes the return
// register back without looking at it.
template <class Fn>
auto erase_fn(Fn* fn) {
  return reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(fn));
}

// `catch_unwind` of a callable object (not a function).
template <class F, class R>
core::result::Result<R, ::nolm::alloc::boxed::BoxAny> catch_object(F& f) {
  constexpr bool RETURNS_VOID = ::std::is_void_v<::std::invoke_result_t<F&>>;
  void* exception;
  if constexpr (RETURNS_VOID || IN_REGISTER<R>) {
    // `f` may be const; the called function casts it back to `F*`.
    void* data = const_cast<void*>(static_cast<const volatile void*>(&f));
    const lang::TryLocal r = __nolm_try_local(data, erase_fn(&call_direct<F>));
    if (NOLM_LIKELY(r.exception == nullptr)) {
      if constexpr (RETURNS_VOID) {
        return core::result::Ok();
      } else {
        ::std::remove_cv_t<R> value;
        __builtin_memcpy(&value, &r.word, sizeof value);
        return core::result::Ok(value);
      }
    }
    exception = r.exception;
  } else {
    CatchSlot<F, R> slot(&f);
    exception = __nolm_try_local(&slot, &CatchSlot<F, R>::call).exception;
    if (NOLM_LIKELY(exception == nullptr)) {
      core::result::Result<R, ::nolm::alloc::boxed::BoxAny> result =
          core::result::Ok(::std::move(slot.value));
      slot.value.~R();
      return result;
    }
  }
  // Nothing was built; the payload comes straight from the exception.
  return core::result::Err(panicking::catch_unwind::cleanup(exception));
}

}  // namespace detail

template <class F>
core::result::Result<detail::CatchValue<F>, ::nolm::alloc::boxed::BoxAny> catch_unwind(F&& f) {
  using F0 = ::std::remove_reference_t<F>;
  if constexpr (::std::is_function_v<F0>) {
    return catch_unwind(&f);  // called through a pointer, which has an address
  } else {
    return detail::catch_object<F0, detail::CatchValue<F>>(f);
  }
}

}  // namespace nolm::std::panic
