// `RwLock<T>`: a value that many threads may read at once or one thread may
// write, with poisoning.
//
// Fields in order: the futex reader-writer lock (two words), the poison
// flag (1 byte), the value. `read()` and `write()` block and return a guard
// (inside a `PoisonError` when the lock is poisoned); the guard unlocks when
// destroyed. Writers are preferred: once a writer waits, new readers queue
// behind it.
//
// Only write guards poison: a write guard dropped while its thread panics
// (and that was taken before the panic began) sets the flag. Read guards
// cannot have left the value half-written, so they only report the flag.
//
// Debug: `RwLock { data: 1, poisoned: false, .. }`, with `<locked>` while
// a writer holds it. Not re-entrant.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"
#include "std/src/sync/poison.h"
#include "std/src/sys/sync/rwlock/futex.h"

namespace nolm::std::sync::poison::rwlock {

template <class T>
class RwLockReadGuard;
template <class T>
class RwLockWriteGuard;

template <class T>
class RwLock {
 public:
  constexpr RwLock() requires ::std::is_default_constructible_v<T> : data_() {}
  constexpr explicit RwLock(T value) : data_(::std::move(value)) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  // Shared access; blocks while a writer holds or waits for the lock.
  LockResult<RwLockReadGuard<T>> read() const {
    inner_.read();
    return lock_result(poison_.get(), RwLockReadGuard<T>(this));
  }
  TryLockResult<RwLockReadGuard<T>> try_read() const {
    if (!inner_.try_read()) return Err(TryLockError<RwLockReadGuard<T>>::would_block());
    return checked_try(RwLockReadGuard<T>(this));
  }

  // Exclusive access.
  LockResult<RwLockWriteGuard<T>> write() const {
    inner_.write();
    return lock_result(poison_.get(), RwLockWriteGuard<T>(this));
  }
  TryLockResult<RwLockWriteGuard<T>> try_write() const {
    if (!inner_.try_write()) return Err(TryLockError<RwLockWriteGuard<T>>::would_block());
    return checked_try(RwLockWriteGuard<T>(this));
  }

  bool is_poisoned() const { return poison_.get(); }
  void clear_poison() const { poison_.clear(); }

  // The value, poisoned or not; the lock is left moved-from.
  LockResult<T> into_inner() && { return lock_result(poison_.get(), ::std::move(data_)); }

 private:
  friend class RwLockReadGuard<T>;
  friend class RwLockWriteGuard<T>;

  template <class G>
  TryLockResult<G> checked_try(G guard) const {
    if (poison_.get()) return Err(TryLockError<G>(PoisonError<G>(::std::move(guard))));
    return Ok(::std::move(guard));
  }

  mutable sys::sync::RwLock inner_;
  Flag poison_;
  mutable T data_;
};
static_assert(sizeof(RwLock<u64>) == 24 && alignof(RwLock<u64>) == 8);
static_assert(sizeof(RwLock<u8>) == 12);

// Shared access to the value of an `RwLock<T>`; movable, unlocks on drop.
template <class T>
class [[nodiscard]] RwLockReadGuard {
 public:
  RwLockReadGuard(RwLockReadGuard&& o) noexcept : lock_(::std::exchange(o.lock_, nullptr)) {}
  RwLockReadGuard& operator=(RwLockReadGuard&& o) noexcept {
    if (this != &o) {
      release();
      lock_ = ::std::exchange(o.lock_, nullptr);
    }
    return *this;
  }
  ~RwLockReadGuard() { release(); }

  const T& operator*() const { return lock_->data_; }
  const T* operator->() const { return &lock_->data_; }

 private:
  friend class RwLock<T>;
  explicit RwLockReadGuard(const RwLock<T>* lock) : lock_(lock) {}
  void release() {
    if (lock_ != nullptr) lock_->inner_.read_unlock();
  }

  const RwLock<T>* lock_;
};

// Exclusive access to the value of an `RwLock<T>`; movable, unlocks on drop
// (poisoning the lock first if the thread began panicking meanwhile).
template <class T>
class [[nodiscard]] RwLockWriteGuard {
 public:
  RwLockWriteGuard(RwLockWriteGuard&& o) noexcept
      : lock_(::std::exchange(o.lock_, nullptr)), poison_(o.poison_) {}
  RwLockWriteGuard& operator=(RwLockWriteGuard&& o) noexcept {
    if (this != &o) {
      release();
      lock_ = ::std::exchange(o.lock_, nullptr);
      poison_ = o.poison_;
    }
    return *this;
  }
  ~RwLockWriteGuard() { release(); }

  T& operator*() const { return lock_->data_; }
  T* operator->() const { return &lock_->data_; }

 private:
  friend class RwLock<T>;
  explicit RwLockWriteGuard(const RwLock<T>* lock) : lock_(lock), poison_(Flag::guard()) {}
  void release() {
    if (lock_ != nullptr) {
      lock_->poison_.done(poison_);
      lock_->inner_.write_unlock();
    }
  }

  const RwLock<T>* lock_;
  Guard poison_;
};

}  // namespace nolm::std::sync::poison::rwlock

namespace nolm::std::sync {
using poison::rwlock::RwLock;
using poison::rwlock::RwLockReadGuard;
using poison::rwlock::RwLockWriteGuard;
}  // namespace nolm::std::sync

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::rwlock::RwLock<T>> {
  static Result fmt(const nolm::std::sync::poison::rwlock::RwLock<T>& l, Formatter& f) {
    namespace poison = nolm::std::sync::poison;
    auto r = l.try_read();
    if (r.is_ok()) {
      DebugRef data(*r.value());
      return poison::internal::debug_lock(f, "RwLock", &data, l.is_poisoned());
    }
    if (r.error().is_poisoned()) {
      DebugRef data(*r.error().poisoned().get_ref());
      return poison::internal::debug_lock(f, "RwLock", &data, l.is_poisoned());
    }
    return poison::internal::debug_lock(f, "RwLock", nullptr, l.is_poisoned());
  }
};

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::rwlock::RwLockReadGuard<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Debug, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::rwlock::RwLockWriteGuard<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Debug, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Display, T>
struct nolm::core::fmt::Display<nolm::std::sync::poison::rwlock::RwLockReadGuard<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Display, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Display, T>
struct nolm::core::fmt::Display<nolm::std::sync::poison::rwlock::RwLockWriteGuard<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Display, T> {
};
