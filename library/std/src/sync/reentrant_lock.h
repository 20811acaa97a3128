// `ReentrantLock<T>`: a lock its holder may take again, giving shared
// access to a value (the standard streams are built on it).
//
//   ReentrantLock<Cell> out(...);
//   auto a = out.lock();
//   auto b = out.lock();   // same thread: the count goes to 2, no deadlock
//
//   field        type           meaning
//   owner        atomic u64     ThreadId of the holder, 0 when free
//   mutex        futex mutex    held while owner != 0
//   lock_count   u32            how often the owner holds the lock
//   data         T
//
// The owner check reads `owner` without the mutex: only the holding thread
// stores its own id there, and it clears it before unlocking, so a thread
// sees its own id exactly while it holds the lock. A count at 2^32 - 1
// makes `lock` panic "lock count overflow in reentrant mutex" (`try_lock`
// gives nothing instead). The guard gives `const` access only: the holder
// may have several guards at once.
//
// Debug: `ReentrantLock { data: 5, .. }`, with `<locked>` in place of the
// value while another thread holds the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"
#include "std/src/sys/sync/mutex/futex.h"
#include "std/src/thread/id.h"

namespace nolm::std::sync::reentrant_lock {

// Panics "lock count overflow in reentrant mutex".
[[noreturn]] NOLM_API NOLM_COLD void panic_lock_count_overflow();
// `ReentrantLock { data: <value>, .. }`; `<locked>` when `data` is null.
NOLM_API core::fmt::Result debug_reentrant_lock(core::fmt::Formatter& f,
                                                const core::fmt::DebugRef* data);

template <class T>
class ReentrantLockGuard;

template <class T>
class ReentrantLock {
 public:
  constexpr ReentrantLock() requires ::std::is_default_constructible_v<T> : data_() {}
  constexpr explicit ReentrantLock(T data) : data_(::std::move(data)) {}
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  // Blocks until the lock is free or already ours.
  ReentrantLockGuard<T> lock() const {
    const u64 this_thread = thread::current_id().as_u64();
    if (owner_.load(::std::memory_order_relaxed) == this_thread) {
      if (NOLM_UNLIKELY(lock_count_ == ~u32(0))) panic_lock_count_overflow();
      ++lock_count_;
    } else {
      mutex_.lock();
      owner_.store(this_thread, ::std::memory_order_relaxed);
      lock_count_ = 1;
    }
    return ReentrantLockGuard<T>(this);
  }

  // The guard if the lock is free or ours (and its count can grow), without
  // waiting.
  Option<ReentrantLockGuard<T>> try_lock() const {
    const u64 this_thread = thread::current_id().as_u64();
    if (owner_.load(::std::memory_order_relaxed) == this_thread) {
      if (lock_count_ == ~u32(0)) return None;
      ++lock_count_;
    } else {
      if (!mutex_.try_lock()) return None;
      owner_.store(this_thread, ::std::memory_order_relaxed);
      lock_count_ = 1;
    }
    return ReentrantLockGuard<T>(this);
  }

  // Exclusive access needs no locking.
  T& get_mut() { return data_; }

 private:
  friend class ReentrantLockGuard<T>;

  // The caller holds the lock.
  void unlock() const {
    if (--lock_count_ == 0) {
      owner_.store(0, ::std::memory_order_relaxed);
      mutex_.unlock();
    }
  }

  mutable ::std::atomic<u64> owner_{0};
  mutable sys::sync::Mutex mutex_;
  mutable u32 lock_count_ = 0;
  T data_;
};

// One level of a held `ReentrantLock`; releasing it unlocks that level.
// Movable (a moved-from guard holds nothing).
template <class T>
class [[nodiscard]] ReentrantLockGuard {
 public:
  ReentrantLockGuard(ReentrantLockGuard&& o) noexcept : lock_(::std::exchange(o.lock_, nullptr)) {}
  ReentrantLockGuard& operator=(ReentrantLockGuard&& o) noexcept {
    if (this != &o) {
      release();
      lock_ = ::std::exchange(o.lock_, nullptr);
    }
    return *this;
  }
  ~ReentrantLockGuard() { release(); }

  const T& operator*() const { return lock_->data_; }
  const T* operator->() const { return &lock_->data_; }

 private:
  friend class ReentrantLock<T>;
  explicit ReentrantLockGuard(const ReentrantLock<T>* lock) : lock_(lock) {}

  void release() {
    if (lock_ != nullptr) ::std::exchange(lock_, nullptr)->unlock();
  }

  const ReentrantLock<T>* lock_;
};

// owner (8 bytes), mutex (4), lock_count (4), then the value.
static_assert(sizeof(ReentrantLock<u64>) == 24 && alignof(ReentrantLock<u64>) == 8);
static_assert(sizeof(ReentrantLock<u8>) == 24);

}  // namespace nolm::std::sync::reentrant_lock

namespace nolm::std::sync {
using reentrant_lock::ReentrantLock;
using reentrant_lock::ReentrantLockGuard;
}  // namespace nolm::std::sync

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::std::sync::reentrant_lock::ReentrantLock<T>> {
  static Result fmt(const nolm::std::sync::reentrant_lock::ReentrantLock<T>& lock, Formatter& f) {
    auto guard = lock.try_lock();
    if (guard.is_none()) return nolm::std::sync::reentrant_lock::debug_reentrant_lock(f, nullptr);
    const DebugRef data(**guard);
    return nolm::std::sync::reentrant_lock::debug_reentrant_lock(f, &data);
  }
};
