// `Packet<T>`: where a spawned thread leaves its outcome for the joiner.
//
// The packet is shared (an `Arc`) by the thread's start closure and its
// join handle. The thread stores exactly one outcome, its function's value
// or the payload of the panic that ended it, and then drops its reference;
// the joiner, after the native join, is the sole owner and takes the outcome
// out.
//
// Whoever drops the last reference destroys the packet:
// 1. an outcome nobody took is dropped under a panic catch: a value whose
//    destructor panics there ends the process with the runtime abort
//    "thread result panicked on drop" (there is nobody to hand that panic
//    to);
// 2. for a scoped thread, the scope's running count goes down by one,
//    recording whether the thread ended with a panic that no join took.
// So a scope ends only after every result of its threads has been taken or
// dropped, and nothing of a scoped thread outlives the scope.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/sync.h"
#include "alloc/src/boxed_any.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/panic.h"
#include "std/src/rt.h"
#include "std/src/thread/scope_data.h"

namespace nolm::std::thread {

template <class T>
class Packet {
  static_assert(!::std::is_reference_v<T>, "a thread returns a value, not a reference");

 public:
  explicit Packet(Option<::nolm::alloc::sync::Arc<scoped::ScopeData>> scope)
      : scope_(::std::move(scope)), state_(State::Empty) {}
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  ~Packet() {
    const bool unhandled_panic = state_ == State::Panicked;
    if (state_ != State::Empty) {
      auto dropped = panic::catch_unwind([this] { drop_outcome(); });
      if (dropped.is_err()) rt::rtabort("thread result panicked on drop");
    }
    if (scope_.is_some()) (*scope_)->decrement_num_running_threads(unhandled_panic);
  }

  // The thread's side: stores its outcome (once), before it lets go of its
  // reference. The packet is shared, so the slot is mutable behind `const`;
  // nobody else touches it until the thread's reference is gone.
  void set_outcome(core::result::Result<T, ::nolm::alloc::boxed::BoxAny>&& outcome) const {
    if (outcome.is_ok()) {
      ::new (static_cast<void*>(&value_)) T(::std::move(outcome).value());
      state_ = State::Returned;
    } else {
      ::new (static_cast<void*>(&payload_))::nolm::alloc::boxed::BoxAny(
          ::std::move(outcome).error());
      state_ = State::Panicked;
    }
  }

  // The joiner's side, as sole owner: the outcome, if one was stored.
  Option<core::result::Result<T, ::nolm::alloc::boxed::BoxAny>> take_outcome() {
    using Outcome = core::result::Result<T, ::nolm::alloc::boxed::BoxAny>;
    const State s = state_;
    state_ = State::Empty;
    if (s == State::Returned) {
      Option<Outcome> out(Outcome(core::result::Ok(::std::move(value_))));
      value_.~T();
      return out;
    }
    if (s == State::Panicked) {
      Option<Outcome> out(Outcome(core::result::Err(::std::move(payload_))));
      payload_.~BoxAny();
      return out;
    }
    return None;
  }

  const Option<::nolm::alloc::sync::Arc<scoped::ScopeData>>& scope() const { return scope_; }

 private:
  enum class State : u8 { Empty, Returned, Panicked };

  // Destroys the stored outcome. Runs the value's (or the payload's)
  // destructor directly, so a panic in it unwinds to the catch in the
  // destructor above instead of meeting a non-throwing frame.
  void drop_outcome() {
    const State s = state_;
    state_ = State::Empty;
    if (s == State::Returned) {
      value_.~T();
    } else {
      ::nolm::alloc::boxed::RawBoxAny raw = ::std::move(payload_).into_raw();
      payload_.~BoxAny();
      raw.vtable->drop(raw.data);
      if (raw.vtable->size != 0) __nolm_dealloc(raw.data, raw.vtable->size, raw.vtable->align);
    }
  }

  Option<::nolm::alloc::sync::Arc<scoped::ScopeData>> scope_;
  mutable State state_;
  union {
    mutable T value_;
    mutable ::nolm::alloc::boxed::BoxAny payload_;
  };
};

}  // namespace nolm::std::thread
