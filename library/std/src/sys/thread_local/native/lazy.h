// `LazyStorage<T>`: the storage of a thread-local variable without a
// destructor whose value comes from an initialiser run on the thread's
// first access.
//
// Layout: the value, followed by a state byte, 0 before the first access
// and 1 once the value is built. There is nothing to destroy, so the value
// stays reachable until the thread's storage goes away, even from other
// variables' destructors at thread exit. Storage and value are trivially
// destructible; declare it `constinit thread_local LazyStorage<T> SLOT;`.
//
// An initialiser that panics leaves the state at 0; one that reaches the
// variable itself is outlived by the outer initialiser, whose value is
// stored last.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::thread_local_::native::lazy {

template <class T>
class LazyStorage {
  static_assert(::std::is_trivially_destructible_v<T>,
                "values with a destructor live in eager::EagerStorage");
  static_assert(::std::is_move_constructible_v<T>, "thread-local values must be movable");

 public:
  constexpr LazyStorage() = default;
  LazyStorage(const LazyStorage&) = delete;
  LazyStorage& operator=(const LazyStorage&) = delete;

  // The value, built from `init()` on the thread's first access.
  template <class Init>
  T* get(Init&& init) {
    if (NOLM_LIKELY(alive_)) return value();
    return initialize(init);
  }

  bool is_initialized() const { return alive_; }

 private:
  T* value() {
    static_assert(offsetof(LazyStorage, value_) == 0 && offsetof(LazyStorage, alive_) == sizeof(T));
    return ::std::launder(reinterpret_cast<T*>(value_));
  }

  template <class Init>
  NOLM_COLD T* initialize(Init& init) {
    T fresh = init();
    ::new (static_cast<void*>(value_)) T(::std::move(fresh));
    alive_ = true;
    return value();
  }

  alignas(T) unsigned char value_[sizeof(T)]{};
  bool alive_ = false;
};

}  // namespace nolm::std::sys::thread_local_::native::lazy
