// Lists of threads waiting on a channel.
//
// A `Waker` holds one `Entry` per blocked operation: the operation, an
// optional packet pointer (a rendezvous channel's message slot on the
// waiter's stack) and the waiter's context. It is not synchronised itself:
// the rendezvous channel keeps two of them under its own lock, the array and
// list channels use `SyncWaker`, which adds a futex mutex and an `is_empty`
// flag so that the common no-one-is-waiting case of `notify` is one load.
//
// Waking: `try_select` picks the first waiter of another thread whose
// context it can win for that waiter's own operation, hands over the packet,
// unparks it and removes its entry. `disconnect` decides every waiter's
// context as `Disconnected` and unparks it; those entries stay until the
// woken threads unregister themselves. A thread that gave up (timeout)
// unregisters its own entry.
#pragma once

#include <atomic>

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/sync/mpmc/context.h"
#include "std/src/sys/sync/mutex/futex.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc::waker {

using context::Context;
using select::Operation;
using select::Selected;

struct Entry {
  Operation oper;
  void* packet;
  Context cx;
};

class Waker {
 public:
  Waker() = default;
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  NOLM_API ~Waker();

  void register_(Operation oper, const Context& cx) { register_with_packet(oper, nullptr, cx); }
  NOLM_API void register_with_packet(Operation oper, void* packet, const Context& cx);
  // Removes and returns the entry of `oper`, if it is still listed.
  NOLM_API Option<Entry> unregister(Operation oper);
  // Wakes one waiter of another thread, see above; gives its entry.
  NOLM_API Option<Entry> try_select();
  // Decides every waiter as disconnected and wakes it.
  NOLM_API void disconnect();

  bool is_empty() const { return selectors_.is_empty(); }

 private:
  ::nolm::alloc::vec::Vec<Entry> selectors_;
};

class SyncWaker {
 public:
  SyncWaker() = default;
  SyncWaker(const SyncWaker&) = delete;
  SyncWaker& operator=(const SyncWaker&) = delete;

  NOLM_API void register_(Operation oper, const Context& cx);
  NOLM_API Option<Entry> unregister(Operation oper);
  NOLM_API void disconnect();

  // Blocks the calling thread on this list for the operation `token` until
  // another thread selects it, the channel disconnects or `deadline`
  // passes. `ready()` (an operation may succeed now, or the channel is
  // disconnected) is checked again once registered: a change between the
  // caller's last attempt and the registration aborts the wait at once
  // instead of being missed. The entry is gone again when this returns.
  template <class Token, class Ready>
  void wait(Token& token, Option<time::Instant> deadline, Ready ready) {
    Context::with([&](const Context& cx) {
      Operation oper = Operation::hook(token);
      register_(oper, cx);
      if (ready()) (void)cx.try_select(Selected::aborted());
      Selected sel = cx.wait_until(deadline);
      if (sel.is_aborted() || sel.is_disconnected()) (void)unregister(oper);
    });
  }

  // Wakes one waiter, if any. Cheap when nobody waits.
  void notify() {
    if (!is_empty_.load(::std::memory_order_seq_cst)) notify_slow();
  }

 private:
  NOLM_API NOLM_COLD void notify_slow();
  void update_is_empty() { is_empty_.store(inner_.is_empty(), ::std::memory_order_seq_cst); }

  sys::sync::Mutex lock_;
  Waker inner_;
  ::std::atomic<bool> is_empty_{true};
};

}  // namespace nolm::std::sync::mpmc::waker
