// `Arc<T>`: shared ownership of one heap value across threads, and its
// non-owning companion `Weak<T>`.
//
// One heap record holds, in this order:
//
//   strong   atomic usize   owners of the value (the `Arc`s)
//   weak     atomic usize   `Weak`s, plus one shared by all strong owners
//   data     T
//
// Both counts start at 1. The value is destroyed when `strong` reaches 0;
// the record is freed when `weak` reaches 0, so a `Weak` can still look at
// the counts of a dead value and `upgrade` refuses it. An `Arc` gives only
// shared access (`const T&`): values changed through an `Arc` keep their
// own atomics or locks. `get_mut` gives the sole owner mutable access.
//
// Counts are incremented with relaxed ordering (a new owner is made from an
// existing one, which keeps the record alive); decrements are
// acquire-release, so every owner's last use happens before the value is
// destroyed. (On x86-64 this is the same instruction as a plain release,
// and unlike a separate fence it is understood by the thread sanitizer.)
// A count that would pass isize::MAX traps: that many owners only arise
// from leaked handles, and continuing would risk a use after free.
//
// An `Arc` or `Weak` that was moved from holds nothing; destroying it does
// nothing, and using it otherwise is a caller error. Display and Debug
// forward to the value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/erased_box.h"
#include "core/src/mem/relocate.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::sync {

inline constexpr usize MAX_REFCOUNT = static_cast<usize>(INTPTR_MAX);
// The weak count while `get_mut` checks for uniqueness.
inline constexpr usize WEAK_LOCKED = static_cast<usize>(-1);

template <class T>
struct ArcInner {
  ::std::atomic<usize> strong;
  ::std::atomic<usize> weak;
  T data;

  template <class... A>
  requires ::std::is_constructible_v<T, A...>
  explicit ArcInner(A&&... args) : strong(1), weak(1), data(::std::forward<A>(args)...) {}
  // Aggregates are built with braces (not every compiler takes parentheses).
  template <class... A>
  requires(!::std::is_constructible_v<T, A...>) explicit ArcInner(A&&... args)
      : strong(1), weak(1), data{::std::forward<A>(args)...} {}
};

namespace internal {
template <class T>
ArcInner<T>* inner_of(const T* data) {
  const char* p = reinterpret_cast<const char*>(data) - offsetof(ArcInner<T>, data);
  return const_cast<ArcInner<T>*>(reinterpret_cast<const ArcInner<T>*>(p));
}
// Adds one to a count, trapping when it passes isize::MAX.
inline void increment(::std::atomic<usize>& count) {
  if (count.fetch_add(1, ::std::memory_order_relaxed) > MAX_REFCOUNT) __builtin_trap();
}
}  // namespace internal

template <class T>
class Weak;

template <class T>
class Arc {
 public:
  // Moves `value` into a new record.
  static Arc new_(T value) { return make(::std::move(value)); }
  // Constructs the value in place from `args`.
  template <class... A>
  static Arc make(A&&... args) {
    void* block = boxed::allocate_block<ArcInner<T>>();
    return Arc(::new (block) ArcInner<T>(::std::forward<A>(args)...));
  }
  // Takes back the ownership that `into_raw` gave up.
  static Arc from_raw(const T* data) { return Arc(internal::inner_of(data)); }

  Arc(const Arc& o) : inner_(o.inner_) { internal::increment(inner_->strong); }
  Arc(Arc&& o) noexcept : inner_(o.inner_) { o.inner_ = nullptr; }
  Arc& operator=(const Arc& o) {
    Arc copy(o);
    swap(copy);
    return *this;
  }
  Arc& operator=(Arc&& o) noexcept(::std::is_nothrow_destructible_v<T>) {
    Arc taken(::std::move(o));
    swap(taken);
    return *this;
  }
  ~Arc() noexcept(::std::is_nothrow_destructible_v<T>) { release(); }

  const T& operator*() const { return inner_->data; }
  const T* operator->() const { return &inner_->data; }
  const T* get() const { return &inner_->data; }

  // Gives up this owner's reference without touching the counts.
  const T* into_raw() && {
    const T* p = &inner_->data;
    inner_ = nullptr;
    return p;
  }
  // The value's address, for `from_raw` and identity checks.
  static const T* as_ptr(const Arc& a) { return &a.inner_->data; }

  static usize strong_count(const Arc& a) {
    return a.inner_->strong.load(::std::memory_order_acquire);
  }
  // Weak references, not counting the one the strong owners share.
  static usize weak_count(const Arc& a) {
    return a.inner_->weak.load(::std::memory_order_acquire) - 1;
  }
  static bool ptr_eq(const Arc& a, const Arc& b) { return a.inner_ == b.inner_; }

  static Weak<T> downgrade(const Arc& a) {
    ::std::atomic<usize>& weak = a.inner_->weak;
    usize n = weak.load(::std::memory_order_relaxed);
    for (;;) {
      // `get_mut` holds the weak count at usize::MAX for a moment.
      if (n == WEAK_LOCKED) {
        __builtin_ia32_pause();
        n = weak.load(::std::memory_order_relaxed);
        continue;
      }
      if (n > MAX_REFCOUNT) __builtin_trap();
      if (weak.compare_exchange_weak(n, n + 1, ::std::memory_order_acquire,
                                     ::std::memory_order_relaxed)) {
        return Weak<T>(a.inner_);
      }
    }
  }

  // Mutable access when `a` is the only owner and no `Weak` exists; null
  // otherwise.
  static T* get_mut(Arc& a) {
    ArcInner<T>* in = a.inner_;
    usize expected = 1;
    // Lock out upgrades by taking the weak count from 1 to "locked" while
    // checking the strong count, as a `Weak::upgrade` racing with this
    // would otherwise create a second owner.
    if (!in->weak.compare_exchange_strong(expected, WEAK_LOCKED, ::std::memory_order_acquire,
                                          ::std::memory_order_relaxed)) {
      return nullptr;
    }
    const bool unique = in->strong.load(::std::memory_order_acquire) == 1;
    in->weak.store(1, ::std::memory_order_release);
    return unique ? &in->data : nullptr;
  }

  void swap(Arc& o) noexcept { ::std::swap(inner_, o.inner_); }

 private:
  friend class Weak<T>;
  explicit Arc(ArcInner<T>* inner) : inner_(inner) {}

  void release() {
    ArcInner<T>* in = inner_;
    if (in == nullptr) return;
    inner_ = nullptr;
    if (in->strong.fetch_sub(1, ::std::memory_order_acq_rel) != 1) return;
    // The strong owners' shared weak reference outlives the value, so a
    // destructor that looks at a `Weak` of itself sees a live record.
    struct DropWeak {
      ArcInner<T>* in;
      ~DropWeak() { Weak<T>::release_record(in); }
    } drop_weak{in};
    in->data.~T();
  }

  ArcInner<T>* inner_;  // null only after a move or `into_raw`
};
static_assert(sizeof(Arc<int>) == sizeof(void*));

template <class T>
class Weak {
 public:
  Weak(const Weak& o) : inner_(o.inner_) { internal::increment(inner_->weak); }
  Weak(Weak&& o) noexcept : inner_(o.inner_) { o.inner_ = nullptr; }
  Weak& operator=(Weak o) noexcept {
    ::std::swap(inner_, o.inner_);
    return *this;
  }
  ~Weak() {
    ArcInner<T>* in = inner_;
    inner_ = nullptr;
    if (in != nullptr) release_record(in);
  }

  // A new owner while the value is alive, none once it was destroyed.
  Option<Arc<T>> upgrade() const {
    usize n = inner_->strong.load(::std::memory_order_relaxed);
    do {
      if (n == 0) return None;
      if (n > MAX_REFCOUNT) __builtin_trap();
    } while (!inner_->strong.compare_exchange_weak(n, n + 1, ::std::memory_order_acquire,
                                                   ::std::memory_order_relaxed));
    return Some(Arc<T>(inner_));
  }
  usize strong_count() const { return inner_->strong.load(::std::memory_order_acquire); }

 private:
  friend class Arc<T>;
  explicit Weak(ArcInner<T>* inner) : inner_(inner) {}

  static void release_record(ArcInner<T>* in) {
    if (in->weak.fetch_sub(1, ::std::memory_order_acq_rel) != 1) return;
    in->strong.~atomic();
    in->weak.~atomic();
    __nolm_dealloc(in, sizeof(ArcInner<T>), alignof(ArcInner<T>));
  }

  ArcInner<T>* inner_;
};

}  // namespace nolm::alloc::sync

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Display, T>
struct nolm::core::fmt::Display<nolm::alloc::sync::Arc<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Display, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::alloc::sync::Arc<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Debug, T> {
};

// The handles point at their shared record, never into themselves.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::sync::Arc<T>> : ::std::true_type {};
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::sync::Weak<T>> : ::std::true_type {};

namespace nolm {
using alloc::sync::Arc;
}  // namespace nolm
