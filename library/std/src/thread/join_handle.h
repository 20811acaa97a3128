// `JoinHandle<T>`: the owner of a spawned thread and of its result.
//
// `std::move(h).join()` waits for the thread and gives its outcome:
// `Ok(value)` with what the thread's function returned (`Unit` for a
// function returning nothing), or `Err(payload)` with the boxed payload of
// the panic that ended it. Dropping a handle without joining detaches the
// thread: it keeps running, and its result is dropped when it finishes.
//
// `thread()` is the thread's handle; `is_finished()` tells whether the
// thread has stored its outcome and let go of the result packet (after
// which `join` does not block for long: only the native thread's exit is
// left).
//
// `JoinInner<T>` is the part shared with scoped join handles, and
// `JoinHandleBase<T>` their common front.
#pragma once

#include <atomic>
#include <utility>

#include "alloc/src/sync.h"
#include "alloc/src/boxed_any.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/sys/thread/unix.h"
#include "std/src/thread/packet.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread {

template <class T>
class JoinInner {
 public:
  JoinInner(sys::thread::unix::Thread native, Thread thread,
            ::nolm::alloc::sync::Arc<Packet<T>> packet)
      : native_(::std::move(native)), thread_(::std::move(thread)), packet_(::std::move(packet)) {}
  JoinInner(JoinInner&&) = default;
  JoinInner& operator=(JoinInner&&) = default;

  core::result::Result<T, ::nolm::alloc::boxed::BoxAny> join() && {
    ::std::move(native_).join();
    // The thread dropped its reference to the packet before it ended, so
    // ours is the only one left, holding the outcome it stored. It goes
    // when the join returns (for a scoped thread, that is when the thread
    // stops counting as running).
    ::nolm::alloc::sync::Arc<Packet<T>> owned(::std::move(packet_));
    Packet<T>* packet = ::nolm::alloc::sync::Arc<Packet<T>>::get_mut(owned);
    if (NOLM_UNLIKELY(packet == nullptr)) terminated_unexpectedly();
    auto outcome = packet->take_outcome();
    if (NOLM_UNLIKELY(outcome.is_none())) terminated_unexpectedly();
    return *::std::move(outcome);
  }

  const Thread& thread() const { return thread_; }

  bool is_finished() const {
    return ::nolm::alloc::sync::Arc<Packet<T>>::strong_count(packet_) == 1;
  }

 private:
  [[noreturn]] NOLM_COLD static void terminated_unexpectedly() {
    core::panicking::panic("threads should not terminate unexpectedly");
  }

  sys::thread::unix::Thread native_;
  Thread thread_;
  ::nolm::alloc::sync::Arc<Packet<T>> packet_;
};

// What both kinds of join handle offer, written once over their
// `JoinInner`: a scoped handle differs only in whose scope counts it.
template <class T>
class JoinHandleBase {
 public:
  // Waits for the thread; its value, or the payload of its panic (which,
  // for a scoped thread, then no longer counts against the scope).
  core::result::Result<T, ::nolm::alloc::boxed::BoxAny> join() && {
    return ::std::move(inner_).join();
  }
  const Thread& thread() const { return inner_.thread(); }
  bool is_finished() const { return inner_.is_finished(); }

 protected:
  explicit JoinHandleBase(JoinInner<T> inner) : inner_(::std::move(inner)) {}

 private:
  JoinInner<T> inner_;
};

template <class T>
class JoinHandle : public JoinHandleBase<T> {
 public:
  explicit JoinHandle(JoinInner<T> inner) : JoinHandleBase<T>(::std::move(inner)) {}
};

}  // namespace nolm::std::thread
