// Lock poisoning: the flag that records a panic while a lock was held, and
// the error types of the poisoning locks.
//
// A guard remembers whether its thread was already panicking when it took
// the lock (`Guard`). When the guard is dropped while the thread panics and
// it was not panicking before, the panic began under the lock: the data may
// be half-updated, so the flag is set. The flag is never cleared by locking
// or unlocking (only by `clear_poison`). A poisoned lock still locks; its
// lock operations hand the guard back inside a `PoisonError`, so the caller
// decides whether to trust the data.
//
//   LockResult<G>    = Result<G, PoisonError<G>>
//   TryLockResult<G> = Result<G, TryLockError<G>>   (Poisoned or WouldBlock)
//
// Texts: PoisonError and TryLockError::Poisoned display "poisoned lock:
// another task failed inside", WouldBlock "try_lock failed because the
// operation would block" (both padded); Debug is "PoisonError { .. }",
// "Poisoned(..)" and "WouldBlock".
#pragma once

#include <atomic>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"
#include "std/src/panicking/panic_count.h"

namespace nolm::std::sync::poison {

// What a guard records when it takes its lock.
struct Guard {
  bool panicking;
};
static_assert(sizeof(Guard) == 1);

// The poison flag of a lock: one byte, 0 or 1.
class Flag {
 public:
  constexpr Flag() noexcept : failed_(false) {}
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  // The state a new guard records.
  static Guard guard() { return Guard{thread::panicking()}; }

  // A guard is released: poison the lock if its thread started panicking
  // while holding it.
  void done(const Guard& g) const {
    if (!g.panicking && thread::panicking()) failed_.store(true, ::std::memory_order_relaxed);
  }

  bool get() const { return failed_.load(::std::memory_order_relaxed); }
  void clear() const { failed_.store(false, ::std::memory_order_relaxed); }

 private:
  mutable ::std::atomic<bool> failed_;
};
static_assert(sizeof(Flag) == 1);

// A lock operation's result when the lock is poisoned; it carries what the
// operation would have returned (usually the guard).
template <class T>
class PoisonError {
 public:
  explicit PoisonError(T guard) : guard_(::std::move(guard)) {}

  T into_inner() && { return ::std::move(guard_); }
  const T& get_ref() const { return guard_; }
  T& get_mut() { return guard_; }

 private:
  T guard_;
};

// The failure of a try-lock: poisoned (with the guard) or would block.
template <class T>
class TryLockError {
 public:
  TryLockError(PoisonError<T> e) : poisoned_(::std::move(e)) {}
  static TryLockError would_block() { return TryLockError(); }

  bool is_would_block() const { return poisoned_.is_none(); }
  bool is_poisoned() const { return poisoned_.is_some(); }
  // The poison error; only when `is_poisoned()`.
  PoisonError<T>& poisoned() { return *poisoned_; }
  const PoisonError<T>& poisoned() const { return *poisoned_; }
  PoisonError<T> into_poisoned() && { return ::std::move(*poisoned_); }

 private:
  TryLockError() = default;

  Option<PoisonError<T>> poisoned_;
};

template <class T>
using LockResult = Result<T, PoisonError<T>>;
template <class T>
using TryLockResult = Result<T, TryLockError<T>>;

// Wraps `value` as the poisoned or the clean arm of a lock result.
template <class T>
LockResult<T> lock_result(bool poisoned, T&& value) {
  if (poisoned) return Err(PoisonError<T>(::std::move(value)));
  return Ok(::std::move(value));
}

// The guard of a lock result whether or not the lock was poisoned, for the
// users of a lock whose data stays whole whatever a panicking holder did.
template <class G>
G ignore_poison(LockResult<G>&& r) {
  if (r.is_ok()) return ::std::move(r).value();
  return ::std::move(r).error().into_inner();
}

namespace internal {
// The lock texts, compiled once into the library.
NOLM_API core::fmt::Result poison_error_display(core::fmt::Formatter& f);
NOLM_API core::fmt::Result poison_error_debug(core::fmt::Formatter& f);
NOLM_API core::fmt::Result try_lock_error_display(bool would_block, core::fmt::Formatter& f);
NOLM_API core::fmt::Result try_lock_error_debug(bool would_block, core::fmt::Formatter& f);
// `Name { data: <data>, poisoned: <poisoned>, .. }`; a null `data` (the
// lock is held elsewhere) shows "<locked>".
NOLM_API core::fmt::Result debug_lock(core::fmt::Formatter& f, Str name,
                                      const core::fmt::DebugRef* data, bool poisoned);
}  // namespace internal

}  // namespace nolm::std::sync::poison

namespace nolm::std::sync {
using poison::ignore_poison;
using poison::LockResult;
using poison::PoisonError;
using poison::TryLockError;
using poison::TryLockResult;
}  // namespace nolm::std::sync

template <class T>
struct nolm::core::fmt::Display<nolm::std::sync::poison::PoisonError<T>> {
  static Result fmt(const nolm::std::sync::poison::PoisonError<T>&, Formatter& f) {
    return nolm::std::sync::poison::internal::poison_error_display(f);
  }
};
template <class T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::PoisonError<T>> {
  static Result fmt(const nolm::std::sync::poison::PoisonError<T>&, Formatter& f) {
    return nolm::std::sync::poison::internal::poison_error_debug(f);
  }
};
template <class T>
struct nolm::core::fmt::Display<nolm::std::sync::poison::TryLockError<T>> {
  static Result fmt(const nolm::std::sync::poison::TryLockError<T>& e, Formatter& f) {
    return nolm::std::sync::poison::internal::try_lock_error_display(e.is_would_block(), f);
  }
};
template <class T>
struct nolm::core::fmt::Debug<nolm::std::sync::poison::TryLockError<T>> {
  static Result fmt(const nolm::std::sync::poison::TryLockError<T>& e, Formatter& f) {
    return nolm::std::sync::poison::internal::try_lock_error_debug(e.is_would_block(), f);
  }
};
