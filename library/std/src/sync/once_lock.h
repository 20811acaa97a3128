// `OnceLock<T>`: a slot written at most once, safe to share between
// threads.
//
//   static constinit OnceLock<Config> CONFIG;
//   const Config& c = CONFIG.get_or_init([] { return load_config(); });
//
// Fields in order: the `Once`, then the value slot, which is uninitialised
// until the once completes. Only the thread running the initialiser writes
// the slot, before the once's final swap; others read it only after they
// have seen the once complete. An initialiser that unwinds leaves the once
// poisoned and the slot empty; the next `get_or_init` runs its own
// initialiser (poisoning is ignored here).
//
// Debug: `OnceLock(5)`, or `OnceLock(<uninit>)` while empty.
#pragma once

#include <new>
#include <utility>

#include "core/src/api.h"
#include "core/src/cell/once.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"
#include "std/src/sync/once.h"

namespace nolm::std::sync::once_lock {

NOLM_API core::fmt::Result debug_once_lock(core::fmt::Formatter& f,
                                           const core::fmt::DebugRef* value);

template <class T>
class OnceLock {
 public:
  constexpr OnceLock() noexcept {}
  OnceLock(const OnceLock&) = delete;
  OnceLock& operator=(const OnceLock&) = delete;
  ~OnceLock() {
    if (once_.is_completed()) value_.~T();
  }

  // The value, if it has been set.
  Option<const T&> get() const {
    if (!once_.is_completed()) return None;
    return Option<const T&>(value_);
  }
  Option<T&> get_mut() {
    if (!once_.is_completed()) return None;
    return Option<T&>(value_);
  }

  // Blocks until some thread has set the value.
  const T& wait() const {
    once_.wait_force();
    return value_;
  }

  // Sets the value if none is set yet; otherwise gives `value` back.
  Result<Unit, T> set(T value) const {
    bool stored = false;
    get_or_init([&]() -> T {
      stored = true;
      return ::std::move(value);
    });
    if (stored) return Ok();
    return Err(::std::move(value));
  }

  // The value, running `f()` to make it if none is set. Of racing callers,
  // one runs its `f`; the others wait for it and then return its value.
  template <class F>
  const T& get_or_init(F&& f) const {
    if (NOLM_LIKELY(once_.is_completed())) return value_;
    initialize(f);
    return value_;
  }

  // Empties the lock (no other thread may use it meanwhile).
  Option<T> take() {
    if (!once_.is_completed()) return None;
    Option<T> out(::std::move(value_));
    value_.~T();
    once_.inner().state_and_queued.store(sys::sync::once::futex::INCOMPLETE,
                                         ::std::memory_order_relaxed);
    return out;
  }

 private:
  template <class F>
  struct Init {
    F* f;  // taken exactly once
    const OnceLock* lock;
  };

  template <class F>
  static void run_init(void* data, OnceState&) {
    auto* init = static_cast<Init<F>*>(data);
    F* f = ::std::exchange(init->f, nullptr);
    if (f == nullptr) core::option::unwrap_failed(Location::caller());
    ::new (static_cast<void*>(&init->lock->value_)) T((*f)());
  }

  template <class F>
  NOLM_COLD void initialize(F& f) const {
    Init<F> init{&f, this};
    once_.inner().call(true, &init, &run_init<F>);
  }

  Once once_;
  union {
    // The active member while empty; naming one lets GCC accept a
    // `constinit` lock (it rejects a union with no active member there).
    u8 empty_ = 0;
    mutable T value_;  // set once `once_` is complete
  };
};

}  // namespace nolm::std::sync::once_lock

namespace nolm::std::sync {
using once_lock::OnceLock;
}

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::once_lock::OnceLock<T>> {
  static Result fmt(const nolm::std::sync::once_lock::OnceLock<T>& lock, Formatter& f) {
    auto value = lock.get();
    if (value.is_none()) return nolm::std::sync::once_lock::debug_once_lock(f, nullptr);
    const DebugRef ref(*value);
    return nolm::std::sync::once_lock::debug_once_lock(f, &ref);
  }
};
