// `EagerStorage<T>`: the storage of a thread-local variable whose value has
// a destructor.
//
// Layout: the value, followed by a state byte:
//
//   state | meaning                      | get()
//   ------+------------------------------+--------------------------------
//     0   | initial: no destructor yet   | builds the value, registers
//         |                              | `destroy<T>`, state -> 1
//     1   | alive: destructor registered | the value
//     2   | destroyed: destructor ran    | null (never built again)
//
// The storage itself is trivially destructible and constant-initialised (all
// zero), so it is declared
//
//     constinit thread_local EagerStorage<T> SLOT;
//
// and the compiler registers no destructor of its own for it: the value is
// destroyed only by `destroy<T>`, which the first access registers with
// `destructors::register_` (thread-exit order: last-registered first).
// Reading it needs nothing but the state byte.
//
// The value is built in place on the first access of the thread, from
// `T()` with `get()` or from an initialiser with `get(init)`. For the
// library's own slots (empty initial values) this is the same as a value
// present from the thread's start. An initialiser that panics leaves the
// state at 0, so the next access tries again. An initialiser that itself
// reaches the variable (and so initialises it) is outlived: its value is
// replaced (and dropped) by the outer initialiser's. T must be
// move-constructible for this reason.
//
// `destroy<T>` sets the state to 2 before dropping the value, so the value's
// own destructor, and any later destructor of the thread, sees the variable
// as gone. A panic unwinding out of the value's destructor is the fatal
// runtime error "thread local panicked on drop".
//
// The `Register` parameter chooses the registration function; tests use
// the fallback list's to cover that path on every system.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/sys/thread_local/abort_on_dtor_unwind.h"
#include "std/src/sys/thread_local/destructors.h"

namespace nolm::std::sys::thread_local_::native::eager {

enum class State : u8 { Initial = 0, Alive = 1, Destroyed = 2 };

template <class T, destructors::RegisterFn Register>
void destroy(void* addr);

template <class T, destructors::RegisterFn Register = destructors::register_>
class EagerStorage {
  static_assert(::std::is_move_constructible_v<T>, "thread-local values must be movable");

 public:
  constexpr EagerStorage() = default;
  EagerStorage(const EagerStorage&) = delete;
  EagerStorage& operator=(const EagerStorage&) = delete;

  // The value, built from `T()` on the thread's first access; null once the
  // thread's destructors have destroyed it.
  T* get() {
    return get([] { return T(); });
  }

  // The value, built from `init()` on the thread's first access; null once
  // destroyed.
  template <class Init>
  T* get(Init&& init) {
    if (NOLM_LIKELY(state_ == State::Alive)) return value();
    if (state_ == State::Destroyed) return nullptr;
    return initialize(init);
  }

  State state() const { return state_; }

 private:
  template <class U, destructors::RegisterFn R>
  friend void destroy(void* addr);

  T* value() {
    static_assert(offsetof(EagerStorage, value_) == 0, "the value comes first");
    static_assert(offsetof(EagerStorage, state_) == sizeof(T), "the state byte follows it");
    return ::std::launder(reinterpret_cast<T*>(value_));
  }

  template <class Init>
  NOLM_COLD T* initialize(Init& init) {
    T fresh = init();
    if (state_ == State::Alive) {
      // The initialiser reached the variable itself; the outer value wins.
      value()->~T();
      ::new (static_cast<void*>(value_)) T(::std::move(fresh));
      return value();
    }
    Register(static_cast<void*>(this), &destroy<T, Register>);
    ::new (static_cast<void*>(value_)) T(::std::move(fresh));
    state_ = State::Alive;
    return value();
  }

  alignas(T) unsigned char value_[sizeof(T)]{};
  State state_{State::Initial};
};

// The thread-exit destructor of the `EagerStorage<T, Register>` at `addr`:
// marks it destroyed, then drops the value under the unwind guard.
template <class T, destructors::RegisterFn Register>
void destroy(void* addr) {
  auto* storage = static_cast<EagerStorage<T, Register>*>(addr);
  storage->state_ = State::Destroyed;
  abort_on_dtor_unwind::DtorUnwindGuard::run([](void* p) { static_cast<T*>(p)->~T(); },
                                             storage->value());
}

}  // namespace nolm::std::sys::thread_local_::native::eager
