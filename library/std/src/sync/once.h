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
#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panic/location.h"
#include "core/src/fmt/traits.h"
#include "std/src/sys/sync/once/futex.h"

namespace nolm::std::sync::once {

using OnceState = sys::sync::once::futex::OnceState;

namespace internal {
// Where a `Once` operation was called, in a form that costs nothing on the
// completed path: a `Location` argument would be stored to the stack at
// every call, while this is a pointer to the compiler's static record (GCC)
// or three constants (Clang). It becomes a `Location` only on the way into
// the library.
#if __has_builtin(__builtin_COLUMN)
struct CallSite {
  const char* file;
  u32 line;
  u32 col;
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    u32 line = __builtin_LINE(), u32 col = __builtin_COLUMN()) {
    return CallSite{file, line, col};
  }
  constexpr Location location() const { return Location::caller(file, line, col); }
};
#else
struct CallSite {
  ::std::source_location here;
  static constexpr CallSite current(
      ::std::source_location here = ::std::source_location::current()) {
    return CallSite{here};
  }
  constexpr Location location() const { return Location::caller(here); }
};
#endif
}  // namespace internal

class Once {
 public:
  constexpr Once() noexcept = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  // Runs `f()` if no call has completed this once yet.
  template <class F>
  void call_once(F&& f, internal::CallSite site = internal::CallSite::current()) const {
    if (NOLM_LIKELY(inner_.is_completed())) return;
    call_slow(false, erase(f), &run_plain<::std::remove_reference_t<F>>, site);
  }
  // Runs `f(state)` even when the once is poisoned; `state.is_poisoned()`
  // says so.
  template <class F>
  void call_once_force(F&& f, internal::CallSite site = internal::CallSite::current()) const {
    if (NOLM_LIKELY(inner_.is_completed())) return;
    call_slow(true, erase(f), &run_with_state<::std::remove_reference_t<F>>, site);
  }

  bool is_completed() const { return inner_.is_completed(); }

  // Blocks until the once is complete; a poisoned once panics.
  void wait(internal::CallSite site = internal::CallSite::current()) const {
    if (!inner_.is_completed()) inner_.wait(false, site.location());
  }
  // Blocks until the once is complete, waiting through poisoning.
  void wait_force(internal::CallSite site = internal::CallSite::current()) const {
    if (!inner_.is_completed()) inner_.wait(true, site.location());
  }

  // The platform once, for the wrappers built on it (`OnceLock`,
  // `LazyLock`).
  const sys::sync::once::futex::Once& inner() const { return inner_; }

 private:
  NOLM_COLD void call_slow(bool ignore_poisoning, void* f, sys::sync::once::futex::InitFn run,
                           internal::CallSite site) const {
    inner_.call(ignore_poisoning, f, run, site.location());
  }
  template <class F>
  static void* erase(F& f) {
    return const_cast<void*>(static_cast<const void*>(&f));
  }
  template <class F>
  static void run_plain(void* f, OnceState&) {
    ::std::move (*static_cast<F*>(f))();
  }
  template <class F>
  static void run_with_state(void* f, OnceState& state) {
    ::std::move (*static_cast<F*>(f))(state);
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
