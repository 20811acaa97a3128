// The waiting context of a blocked channel operation, and the selection
// word it carries.
//
// A thread that must wait for a channel operation makes a `Context`, puts it
// (with an `Operation` naming its own wait) into the channel's waker list and
// parks. The thread that completes the wait on its behalf — a sender that
// found a waiting receiver, a receiver that freed a slot, a disconnection —
// first wins the context's `select` word with `try_select`, optionally
// stores a packet pointer for a rendezvous, then unparks the waiter.
//
// A context is a shared record (an `Arc`), fields in order:
//
//   thread     the waiting thread's handle (as `current_or_unnamed` gives it,
//              so waiting works even after the thread's locals are gone)
//   select     atomic usize, `Selected` encoded; 0 = still waiting
//   packet     atomic pointer, null until a rendezvous partner stores one
//   thread_id  address of a one-byte thread-local marker of the waiter,
//              unique among live threads
//
// `Selected` as a word:
//
//   0         Waiting        nobody has decided the wait yet
//   1         Aborted        the waiter gave up (timeout, or it saw progress)
//   2         Disconnected   the channel lost its other side
//   other     Operation      the operation with this address completed
//
// Operations are the addresses of objects on the waiting thread's stack, so
// they are never 0, 1 or 2.
#pragma once

#include <atomic>
#include <cstddef>

#include "alloc/src/sync.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/thread/thread.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc::select {

// Identifies one waiting operation: the address of an object that lives on
// the waiter's stack for the whole wait.
class Operation {
 public:
  template <class T>
  static Operation hook(T& anchor) {
    usize v = reinterpret_cast<usize>(&anchor);
    // Stack addresses are far above the reserved selection values.
    return Operation(v);
  }
  constexpr usize raw() const { return v_; }
  friend constexpr bool operator==(Operation a, Operation b) { return a.v_ == b.v_; }

 private:
  constexpr explicit Operation(usize v) : v_(v) {}
  usize v_;
};

// The outcome of a wait; see the table above.
class Selected {
 public:
  static constexpr Selected waiting() { return Selected(0); }
  static constexpr Selected aborted() { return Selected(1); }
  static constexpr Selected disconnected() { return Selected(2); }
  static constexpr Selected operation(Operation op) { return Selected(op.raw()); }
  static constexpr Selected from_usize(usize v) { return Selected(v); }

  constexpr usize into_usize() const { return v_; }
  constexpr bool is_waiting() const { return v_ == 0; }
  constexpr bool is_aborted() const { return v_ == 1; }
  constexpr bool is_disconnected() const { return v_ == 2; }
  constexpr bool is_operation() const { return v_ > 2; }
  friend constexpr bool operator==(Selected a, Selected b) { return a.v_ == b.v_; }

 private:
  constexpr explicit Selected(usize v) : v_(v) {}
  usize v_;
};

}  // namespace nolm::std::sync::mpmc::select

namespace nolm::std::sync::mpmc::context {

using select::Operation;
using select::Selected;

// The address of the calling thread's one-byte marker: a cheap identity that
// needs no thread handle and no allocation.
NOLM_API usize current_thread_id();

class Context {
 public:
  // The shared record; fields in the order of the overview.
  struct Inner {
    thread::Thread thread;
    mutable ::std::atomic<usize> select;
    mutable ::std::atomic<void*> packet;
    usize thread_id;

    Inner(thread::Thread t, usize id)
        : thread(::std::move(t)), select(0), packet(nullptr), thread_id(id) {}
  };

  // A new context for the calling thread.
  NOLM_API static Context new_();

  // Runs `f(cx)` with a fresh context of the calling thread.
  template <class F>
  static decltype(auto) with(F&& f) {
    Context cx = new_();
    return f(cx);
  }

  // Decides the wait as `s` if nobody has yet; on failure gives the
  // selection that won.
  bool try_select(Selected s, Selected* winner = nullptr) const {
    usize expected = 0;
    if (inner_->select.compare_exchange_strong(
            expected, s.into_usize(), ::std::memory_order_acq_rel, ::std::memory_order_acquire)) {
      return true;
    }
    if (winner != nullptr) *winner = Selected::from_usize(expected);
    return false;
  }

  Selected selected() const {
    return Selected::from_usize(inner_->select.load(::std::memory_order_acquire));
  }

  // Called by the thread that won the selection, before unparking.
  void store_packet(void* packet) const {
    if (packet != nullptr) inner_->packet.store(packet, ::std::memory_order_release);
  }

  // Spins until a packet was stored and returns it.
  NOLM_API void* wait_packet() const;

  // Waits until the wait is decided or `deadline` passes; a passed deadline
  // aborts the wait (unless someone decided it first) and gives `Aborted`.
  NOLM_API Selected wait_until(Option<time::Instant> deadline) const;

  // Wakes the waiting thread.
  NOLM_API void unpark() const;

  usize thread_id() const { return inner_->thread_id; }

  // Makes the context reusable for a new wait of the same thread.
  void reset() const {
    inner_->select.store(0, ::std::memory_order_release);
    inner_->packet.store(nullptr, ::std::memory_order_release);
  }

  const Inner& inner() const { return *inner_; }

 private:
  explicit Context(::nolm::alloc::sync::Arc<Inner> inner) : inner_(::std::move(inner)) {}

  ::nolm::alloc::sync::Arc<Inner> inner_;
};
static_assert(sizeof(Context) == sizeof(void*));
static_assert(offsetof(Context::Inner, thread) == 0 && offsetof(Context::Inner, select) == 8 &&
                  offsetof(Context::Inner, packet) == 16 &&
                  offsetof(Context::Inner, thread_id) == 24,
              "Context is (thread, select, packet, thread_id)");

}  // namespace nolm::std::sync::mpmc::context
