// Catching panics: `std::panic::catch_unwind`.
//
// `catch_unwind(f)` calls `f()`. Its value comes back as `Ok(value)` (`Ok(Unit)`
// for a function returning void); a panic that unwinds out of `f` stops
// here and comes back as `Err(payload)`, the boxed value the panic carried
// (a `Str` for a plain-text panic, a `String` for a formatted one). Every
// C++ frame between the panic and the catch has run its destructors.
//
// It is built on the catch intrinsic `__nolm_try`: `f` and the result slot
// sit in a frame of the caller, so the path without a panic costs an
// out-of-line call and two indirect calls, nothing is allocated. A foreign
// exception (a C++ throw) reaching the catch ends the process with "Nolm
// cannot catch foreign exceptions".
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

template <class F, class R>
struct CatchSlot {
  F* f;
  union {
    R value;
    ::nolm::alloc::boxed::BoxAny payload;
  };
  CatchSlot(F* fn) : f(fn) {}
  ~CatchSlot() {}  // the owner destroys the member that was built

  static void call(void* data) {
    auto* slot = static_cast<CatchSlot*>(data);
    if constexpr (::std::is_void_v<::std::invoke_result_t<F&>>) {
      (*slot->f)();
      ::new (static_cast<void*>(&slot->value)) R();
    } else {
      ::new (static_cast<void*>(&slot->value)) R((*slot->f)());
    }
  }
  static void caught(void* data, void* exception) {
    auto* slot = static_cast<CatchSlot*>(data);
    ::new (static_cast<void*>(&slot->payload))::nolm::alloc::boxed::BoxAny(
        panicking::catch_unwind::cleanup(exception));
  }
};

template <class F>
using CatchValue = ::std::conditional_t<::std::is_void_v<::std::invoke_result_t<F&>>, Unit,
                                        ::std::invoke_result_t<F&>>;

}  // namespace detail

template <class F>
core::result::Result<detail::CatchValue<F>, ::nolm::alloc::boxed::BoxAny> catch_unwind(F&& f) {
  using R = detail::CatchValue<F>;
  using F0 = ::std::remove_reference_t<F>;
  detail::CatchSlot<F0, R> slot(&f);
  if (NOLM_LIKELY(__nolm_try(&detail::CatchSlot<F0, R>::call, &slot,
                             &detail::CatchSlot<F0, R>::caught) == 0)) {
    core::result::Result<R, ::nolm::alloc::boxed::BoxAny> result =
        core::result::Ok(::std::move(slot.value));
    slot.value.~R();
    return result;
  }
  core::result::Result<R, ::nolm::alloc::boxed::BoxAny> result =
      core::result::Err(::std::move(slot.payload));
  slot.payload.~BoxAny();
  return result;
}

}  // namespace nolm::std::panic
