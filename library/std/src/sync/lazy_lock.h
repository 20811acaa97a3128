// `LazyLock<T, F>`: a value made by `F` on first use, safe to share between
// threads.
//
//   static LazyLock<Table> TABLE([] { return build_table(); });
//   use(*TABLE);        // the first user builds it; racing users wait
//
// Fields: the `Once`, then one slot that holds the function until the lock
// is forced and the value after. Forcing runs the once ignoring poison and
// decides itself: a lock whose function once unwound panics "LazyLock
// instance has previously been poisoned" on every later force.
//
// Debug: `LazyLock(5)`, or `LazyLock(<uninit>)` before it is forced.
#pragma once

#include <new>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/fmt/traits.h"
#include "std/src/sync/once.h"

namespace nolm::std::sync::lazy_lock {

// Panics "LazyLock instance has previously been poisoned".
[[noreturn]] NOLM_API NOLM_COLD void panic_poisoned();
NOLM_API core::fmt::Result debug_lazy_lock(core::fmt::Formatter& f,
                                           const core::fmt::DebugRef* value);

template <class T, class F = T (*)()>
class LazyLock {
 public:
  constexpr explicit LazyLock(F f) : f_(::std::move(f)) {}
  LazyLock(const LazyLock&) = delete;
  LazyLock& operator=(const LazyLock&) = delete;
  ~LazyLock() {
    switch (once_.inner().state()) {
      case sys::sync::once::futex::COMPLETE:
        value_.~T();
        break;
      case sys::sync::once::futex::INCOMPLETE:
        f_.~F();
        break;
      default:
        break;  // poisoned: the function is gone and no value was made
    }
  }

  // The value, made now if this is the first use.
  const T& force() const {
    if (NOLM_LIKELY(once_.is_completed())) return value_;
    really_init();
    return value_;
  }
  const T& operator*() const { return force(); }
  const T* operator->() const { return &force(); }

  // The value if it has been made.
  Option<const T&> get() const {
    if (!once_.is_completed()) return None;
    return Option<const T&>(value_);
  }

 private:
  static void run_init(void* data, OnceState& state) {
    auto* self = static_cast<const LazyLock*>(data);
    if (state.is_poisoned()) panic_poisoned();
    F f(::std::move(self->f_));
    self->f_.~F();
    ::new (static_cast<void*>(&self->value_)) T(::std::move(f)());
  }

  NOLM_COLD void really_init() const {
    once_.inner().call(true, const_cast<void*>(static_cast<const void*>(this)), &run_init);
  }

  Once once_;
  union {
    mutable F f_;      // until forced
    mutable T value_;  // once `once_` is complete
  };
};

}  // namespace nolm::std::sync::lazy_lock

namespace nolm::std::sync {
using lazy_lock::LazyLock;
}

template <class T, class F>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::lazy_lock::LazyLock<T, F>> {
  static Result fmt(const nolm::std::sync::lazy_lock::LazyLock<T, F>& lock, Formatter& f) {
    auto value = lock.get();
    if (value.is_none()) return nolm::std::sync::lazy_lock::debug_lazy_lock(f, nullptr);
    const DebugRef ref(*value);
    return nolm::std::sync::lazy_lock::debug_lazy_lock(f, &ref);
  }
};
