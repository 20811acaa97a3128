// `Mutex<T>`: a value that one thread at a time may use, with poisoning.
//
// Fields in order: the futex mutex (4 bytes), the poison flag (1 byte), the
// value. `lock()` blocks and returns the guard, inside a `PoisonError` when
// a thread panicked while holding the lock; either way the guard gives
// access to the value and unlocks when destroyed:
//
//   Mutex<int> counter(0);
//   { auto g = counter.lock().unwrap(); *g += 1; }   // unlocked here
//
// Taking and releasing an uncontended lock is one atomic instruction each,
// inlined here; waiting is a call into the library. A guard dropped while
// its thread panics (and that was taken before the panic began) poisons the
// mutex.
//
// Debug: `Mutex { data: 1, poisoned: false, .. }`, with `<locked>` in place
// of the value while another guard holds it. Not re-entrant.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"
#include "std/src/sync/poison.h"
#include "std/src/sys/sync/mutex/futex.h"

namespace nolm::std::sync::poison::condvar {
class Condvar;
}

namespace nolm::std::sync::poison::mutex {

template <class T>
class MutexGuard;

template <class T>
class Mutex {
 public:
  constexpr Mutex() requires ::std::is_default_constructible_v<T> : data_() {}
  constexpr explicit Mutex(T value) : data_(::std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the lock is ours.
  LockResult<MutexGuard<T>> lock() const {
    inner_.lock();
    return lock_result(poison_.get(), MutexGuard<T>(this));
  }

  // Takes the lock if it is free; `WouldBlock` otherwise.
  TryLockResult<MutexGuard<T>> try_lock() const {
    if (!inner_.try_lock()) return Err(TryLockError<MutexGuard<T>>::would_block());
    MutexGuard<T> guard(this);
    if (poison_.get()) return Err(TryLockError<MutexGuard<T>>(PoisonError(::std::move(guard))));
    return Ok(::std::move(guard));
  }

  bool is_poisoned() const { return poison_.get(); }
  void clear_poison() const { poison_.clear(); }

  // The value, poisoned or not; the mutex is left moved-from.
  LockResult<T> into_inner() && { return lock_result(poison_.get(), ::std::move(data_)); }

 private:
  friend class MutexGuard<T>;
  friend class poison::condvar::Condvar;

  mutable sys::sync::Mutex inner_;
  Flag poison_;
  mutable T data_;
};

// Holds the lock of a `Mutex<T>` and gives access to its value. Movable (a
// moved-from guard holds nothing); releasing it unlocks, poisoning the mutex
// first if the thread began panicking while the guard was held.
template <class T>
class [[nodiscard]] MutexGuard {
 public:
  MutexGuard(MutexGuard&& o) noexcept
      : lock_(::std::exchange(o.lock_, nullptr)), poison_(o.poison_) {}
  MutexGuard& operator=(MutexGuard&& o) noexcept {
    if (this != &o) {
      release();
      lock_ = ::std::exchange(o.lock_, nullptr);
      poison_ = o.poison_;
    }
    return *this;
  }
  ~MutexGuard() { release(); }

  T& operator*() const { return lock_->data_; }
  T* operator->() const { return &lock_->data_; }

 private:
  friend class Mutex<T>;
  friend class poison::condvar::Condvar;

  // The caller has just locked `lock`.
  explicit MutexGuard(const Mutex<T>* lock) : lock_(lock), poison_(Flag::guard()) {}

  void release() {
    if (lock_ != nullptr) {
      lock_->poison_.done(poison_);
      lock_->inner_.unlock();
    }
  }

  const Mutex<T>* lock_;
  Guard poison_;
};

static_assert(sizeof(Mutex<u64>) == 16 && alignof(Mutex<u64>) == 8);
static_assert(sizeof(Mutex<u8>) == 8 && alignof(Mutex<u8>) == 4);

}  // namespace nolm::std::sync::poison::mutex

namespace nolm::std::sync {
using poison::mutex::Mutex;
using poison::mutex::MutexGuard;
}  // namespace nolm::std::sync

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::mutex::Mutex<T>> {
  static Result fmt(const nolm::std::sync::poison::mutex::Mutex<T>& m, Formatter& f) {
    namespace poison = nolm::std::sync::poison;
    auto r = m.try_lock();
    if (r.is_ok()) {
      DebugRef data(*r.value());
      return poison::internal::debug_lock(f, "Mutex", &data, m.is_poisoned());
    }
    if (r.error().is_poisoned()) {
      DebugRef data(*r.error().poisoned().get_ref());
      return poison::internal::debug_lock(f, "Mutex", &data, m.is_poisoned());
    }
    return poison::internal::debug_lock(f, "Mutex", nullptr, m.is_poisoned());
  }
};

// A guard formats as the value it guards.
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::mutex::MutexGuard<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Debug, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Display, T>
struct nolm::core::fmt::Display<nolm::std::sync::poison::mutex::MutexGuard<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Display, T> {
};
