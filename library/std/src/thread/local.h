// Thread-local variables for programs: `LocalKey<T>` and the declaration
// macros.
//
//     NOLM_THREAD_LOCAL(Vec<u32>, SEEN, Vec<u32>::new_());
//     NOLM_THREAD_LOCAL_CONST(u64, COUNT, 0);
//
//     SEEN.with([](Vec<u32>& seen) { seen.push(7); });
//     usize n = COUNT.with([](u64& c) { return ++c; });
//
// Each thread has its own value. The macros declare `NAME` as a
// `constexpr LocalKey<Type>`; the value itself lives in a thread-local slot
// that only the key reaches. At namespace scope the key has internal
// linkage, like any constexpr variable: in a header write
// `inline NOLM_THREAD_LOCAL(...)` so every translation unit shares one
// variable. In a function write `static NOLM_THREAD_LOCAL(...)`, so that
// lambdas can use the key without capturing it.
//
//   NOLM_THREAD_LOCAL(Type, NAME, init...)  the value is `init...`,
//       evaluated on the thread's first access (it may run any code);
//   NOLM_THREAD_LOCAL_CONST(Type, NAME, init...)  `init...` is a constant
//       expression; for a trivially destructible Type the value is present
//       from the thread's start (`constinit`, so a non-constant `init...`
//       does not compile) and the access is a plain thread-local read.
//
// A Type with a destructor gets it run when the thread exits (through the
// library's thread-local destructors; last-registered first). From then on
// the variable is gone on that thread: `try_with` gives `AccessError` and
// `with` panics with "cannot access a Thread Local Storage value during or
// after destruction: AccessError". A trivially destructible Type has no
// destructor to run and stays accessible for the whole life of the thread.
//
// `with(f)` and `try_with(f)` call `f(Type&)`. Type must be
// move-constructible; a panic in an initialiser leaves the variable
// uninitialised (the next access runs the initialiser again); a panic that
// unwinds out of the destructor is the fatal runtime error "thread local
// panicked on drop" (the destructor must be `noexcept(false)` for a panic
// to leave it at all).
//
// Debug of a key: "LocalKey { .. }". `AccessError`: Display "already
// destroyed", Debug "AccessError".
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"
#include "std/src/sys/thread_local/native/eager.h"
#include "std/src/sys/thread_local/native/lazy.h"

namespace nolm::std::thread::local {

// The variable was already destroyed on this thread.
struct AccessError {
  friend constexpr bool operator==(AccessError, AccessError) { return true; }
};

// Panics with "cannot access a Thread Local Storage value during or after
// destruction: " and the error's Debug form.
[[noreturn]] NOLM_API NOLM_COLD void panic_access_error(AccessError err,
                                                        const Location& loc = Location::caller());

template <class T>
class LocalKey {
 public:
  // The calling thread's value, initialised on first access; null once it
  // was destroyed.
  using Accessor = T* (*)();

  constexpr explicit LocalKey(Accessor inner) : inner_(inner) {}

  // `f(value)`; panics if the value was destroyed.
  template <class F>
  decltype(auto) with(F&& f, const Location& loc = Location::caller()) const {
    T* value = inner_();
    if (NOLM_UNLIKELY(value == nullptr)) panic_access_error(AccessError{}, loc);
    return ::std::forward<F>(f)(*value);
  }

  // `Ok(f(value))` (`Ok(Unit)` for an `f` returning nothing), or
  // `Err(AccessError)` if the value was destroyed.
  template <class F, class R = ::std::invoke_result_t<F&&, T&>,
            class V = ::std::conditional_t<::std::is_void_v<R>, Unit, ::std::remove_cvref_t<R>>>
  core::result::Result<V, AccessError> try_with(F&& f) const {
    T* value = inner_();
    if (NOLM_UNLIKELY(value == nullptr)) return core::result::Err(AccessError{});
    if constexpr (::std::is_void_v<R>) {
      ::std::forward<F>(f)(*value);
      return core::result::Ok(Unit{});
    } else {
      return core::result::Ok(V(::std::forward<F>(f)(*value)));
    }
  }

 private:
  Accessor inner_;
};

namespace detail {

template <class T>
inline constexpr bool NEEDS_DROP = !::std::is_trivially_destructible_v<T>;

// One function per declaration: `Init` is the declaration's own initialiser
// lambda, so each instantiation owns a distinct slot.
template <class T, class Init>
T* lazy_access() {
  if constexpr (NEEDS_DROP<T>) {
    static constinit thread_local sys::thread_local_::native::eager::EagerStorage<T> slot;
    return slot.get(Init{});
  } else {
    static constinit thread_local sys::thread_local_::native::lazy::LazyStorage<T> slot;
    return slot.get(Init{});
  }
}

template <class T, class Init>
T* const_access() {
  if constexpr (NEEDS_DROP<T>) {
    static constinit thread_local sys::thread_local_::native::eager::EagerStorage<T> slot;
    return slot.get(Init{});
  } else {
    static constinit thread_local T value = Init{}();
    return &value;
  }
}

template <class T, class Init>
constexpr LocalKey<T> make_lazy(Init) {
  return LocalKey<T>(&lazy_access<T, Init>);
}
template <class T, class Init>
constexpr LocalKey<T> make_const(Init) {
  return LocalKey<T>(&const_access<T, Init>);
}

}  // namespace detail
}  // namespace nolm::std::thread::local

namespace nolm::std::thread {
using local::AccessError;
using local::LocalKey;
using local::panic_access_error;
}  // namespace nolm::std::thread

#define NOLM_THREAD_LOCAL(Type, NAME, ...)             \
  constexpr ::nolm::std::thread::LocalKey<Type> NAME = \
      ::nolm::std::thread::local::detail::make_lazy<Type>([]() -> Type { return (__VA_ARGS__); })

#define NOLM_THREAD_LOCAL_CONST(Type, NAME, ...)       \
  constexpr ::nolm::std::thread::LocalKey<Type> NAME = \
      ::nolm::std::thread::local::detail::make_const<Type>([]() -> Type { return (__VA_ARGS__); })

template <>
struct nolm::core::fmt::Display<nolm::std::thread::local::AccessError> {
  NOLM_API static Result fmt(const nolm::std::thread::local::AccessError& e, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::thread::local::AccessError> {
  NOLM_API static Result fmt(const nolm::std::thread::local::AccessError& e, Formatter& f);
};
template <class T>
struct nolm::core::fmt::Debug<nolm::std::thread::local::LocalKey<T>> {
  static Result fmt(const nolm::std::thread::local::LocalKey<T>&, Formatter& f) {
    return f.debug_struct("LocalKey").finish_non_exhaustive();
  }
};
