// `Once`: runs a piece of initialisation exactly once across all threads.
//
//   static constinit Once INIT;
//   INIT.call_once([] { setup(); });   // the first caller runs setup(),
//                                      // the others wait for it to finish
//
// A completed once is one acquire load (compared with zero) inline at the
// caller: it never takes a lock or makes a system call again. While a
// closure runs, other callers sleep on the once's futex word. A closure that
// unwinds poisons the once: later `call_once` and `wait` panic "Once
// instance has previously been poisoned", while `call_once_force` runs its
// closure again and tells it through `OnceState::is_poisoned`.
//
// Debug: `Once { .. }`. `OnceState`'s Debug: `OnceState { poisoned: false }`.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panic/location.h"
#include "lang/traits.h"
#include "std/src/sys/sync/once/futex.h"

namespace nolm::std::sync::once {

using OnceState = sys::sync::once::futex::OnceState;

class Once {
 public:
  constexpr Once() noexcept = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  // Runs `f()` if no call has completed this once yet.
  template <class F>
  void call_once(F&& f, const Location& loc = Location::caller()) const {
    if (NOLM_LIKELY(inner_.is_completed())) return;
    inner_.call(false, erase(f), &run_plain<::std::remove_reference_t<F>>, loc);
  }
  // Runs `f(state)` even when the once is poisoned; `state.is_poisoned()`
  // says so.
  template <class F>
  void call_once_force(F&& f, const Location& loc = Location::caller()) const {
    if (NOLM_LIKELY(inner_.is_completed())) return;
    inner_.call(true, erase(f), &run_with_state<::std::remove_reference_t<F>>, loc);
  }

  bool is_completed() const { return inner_.is_completed(); }

  // Blocks until the once is complete; a poisoned once panics.
  void wait(const Location& loc = Location::caller()) const {
    if (!inner_.is_completed()) inner_.wait(false, loc);
  }
  // Blocks until the once is complete, waiting through poisoning.
  void wait_force(const Location& loc = Location::caller()) const {
    if (!inner_.is_completed()) inner_.wait(true, loc);
  }

  // The platform once, for the wrappers built on it (`OnceLock`,
  // `LazyLock`).
  const sys::sync::once::futex::Once& inner() const { return inner_; }

 private:
  template <class F>
  static void* erase(F& f) {
    return const_cast<void*>(static_cast<const void*>(&f));
  }
  template <class F>
  static void run_plain(void* f, OnceState&) {
    ::std::move(*static_cast<F*>(f))();
  }
  template <class F>
  static void run_with_state(void* f, OnceState& state) {
    ::std::move(*static_cast<F*>(f))(state);
  }

  sys::sync::once::futex::Once inner_;
};
static_assert(sizeof(Once) == 4);

NOLM_API core::fmt::Result debug_once(core::fmt::Formatter& f);
NOLM_API core::fmt::Result debug_once_state(const OnceState& state, core::fmt::Formatter& f);

}  // namespace nolm::std::sync::once

namespace nolm::std::sync {
using once::Once;
using once::OnceState;
}  // namespace nolm::std::sync

template <>
struct nolm::core::fmt::Debug<nolm::std::sync::once::Once> {
  static Result fmt(const nolm::std::sync::once::Once&, Formatter& f) {
    return nolm::std::sync::once::debug_once(f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::sync::once::OnceState> {
  static Result fmt(const nolm::std::sync::once::OnceState& s, Formatter& f) {
    return nolm::std::sync::once::debug_once_state(s, f);
  }
};
