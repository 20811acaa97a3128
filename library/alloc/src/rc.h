// `Rc<T>`: shared ownership of one heap value inside one thread, and its
// non-owning companion `rc::Weak<T>`; the single-threaded counterpart of
// `Arc` (sync.h).
//
// One heap record holds, in this order:
//
//   strong   usize   owners of the value (the `Rc`s)
//   weak     usize   `Weak`s, plus one shared by all strong owners
//   data     T
//
// The counts are plain words: an `Rc` and every copy of it stay on the
// thread that made them. The value is destroyed when `strong` reaches 0, the
// record freed when `weak` reaches 0. A count that would overflow traps. A
// moved-from `Rc` or `Weak` holds nothing. Display and Debug forward to the
// value.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/erased_box.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::alloc::rc {

template <class T>
struct RcInner {
  usize strong;
  usize weak;
  T data;

  template <class... A>
  requires ::std::is_constructible_v<T, A...>
  explicit RcInner(A&&... args) : strong(1), weak(1), data(::std::forward<A>(args)...) {}
  template <class... A>
  requires(!::std::is_constructible_v<T, A...>) explicit RcInner(A&&... args)
      : strong(1), weak(1), data{::std::forward<A>(args)...} {}
};

namespace internal {
inline void increment(usize& count) {
  if (__builtin_add_overflow(count, 1, &count)) __builtin_trap();
}
}  // namespace internal

template <class T>
class Weak;

template <class T>
class Rc {
 public:
  static Rc new_(T value) { return make(::std::move(value)); }
  template <class... A>
  static Rc make(A&&... args) {
    void* block = boxed::allocate_block<RcInner<T>>();
    return Rc(::new (block) RcInner<T>(::std::forward<A>(args)...));
  }

  Rc(const Rc& o) : inner_(o.inner_) { internal::increment(inner_->strong); }
  Rc(Rc&& o) noexcept : inner_(o.inner_) { o.inner_ = nullptr; }
  Rc& operator=(const Rc& o) {
    Rc copy(o);
    swap(copy);
    return *this;
  }
  Rc& operator=(Rc&& o) noexcept(::std::is_nothrow_destructible_v<T>) {
    Rc taken(::std::move(o));
    swap(taken);
    return *this;
  }
  ~Rc() noexcept(::std::is_nothrow_destructible_v<T>) { release(); }

  const T& operator*() const { return inner_->data; }
  const T* operator->() const { return &inner_->data; }
  const T* get() const { return &inner_->data; }

  static usize strong_count(const Rc& r) { return r.inner_->strong; }
  static usize weak_count(const Rc& r) { return r.inner_->weak - 1; }
  static bool ptr_eq(const Rc& a, const Rc& b) { return a.inner_ == b.inner_; }
  static Weak<T> downgrade(const Rc& r) {
    internal::increment(r.inner_->weak);
    return Weak<T>(r.inner_);
  }
  // Mutable access when `r` is the only owner and no `Weak` exists; null
  // otherwise.
  static T* get_mut(Rc& r) {
    RcInner<T>* in = r.inner_;
    return in->strong == 1 && in->weak == 1 ? &in->data : nullptr;
  }

  void swap(Rc& o) noexcept { ::std::swap(inner_, o.inner_); }

 private:
  friend class Weak<T>;
  explicit Rc(RcInner<T>* inner) : inner_(inner) {}

  void release() {
    RcInner<T>* in = inner_;
    if (in == nullptr) return;
    inner_ = nullptr;
    if (--in->strong != 0) return;
    // The owners' shared weak reference outlives the value's destructor.
    struct DropWeak {
      RcInner<T>* in;
      ~DropWeak() { Weak<T>::release_record(in); }
    } drop_weak{in};
    in->data.~T();
  }

  RcInner<T>* inner_;  // null only after a move
};
static_assert(sizeof(Rc<int>) == sizeof(void*));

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
    RcInner<T>* in = inner_;
    inner_ = nullptr;
    if (in != nullptr) release_record(in);
  }

  // A new owner while the value is alive, none once it was destroyed.
  Option<Rc<T>> upgrade() const {
    if (inner_->strong == 0) return None;
    internal::increment(inner_->strong);
    return Some(Rc<T>(inner_));
  }
  usize strong_count() const { return inner_->strong; }

 private:
  friend class Rc<T>;
  explicit Weak(RcInner<T>* inner) : inner_(inner) {}

  static void release_record(RcInner<T>* in) {
    if (--in->weak != 0) return;
    __nolm_dealloc(in, sizeof(RcInner<T>), alignof(RcInner<T>));
  }

  RcInner<T>* inner_;
};

}  // namespace nolm::alloc::rc

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Display, T>
struct nolm::core::fmt::Display<nolm::alloc::rc::Rc<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Display, T> {
};
template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::alloc::rc::Rc<T>>
    : nolm::core::fmt::FormatsAsPointee<nolm::core::fmt::Debug, T> {
};

namespace nolm {
using alloc::rc::Rc;
}  // namespace nolm
