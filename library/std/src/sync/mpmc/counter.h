// The shared record of one channel and the counts of its two sides.
//
//   senders    atomic usize   live sending handles
//   receivers  atomic usize   live receiving handles
//   destroy    atomic bool    set when the first side is fully gone
//   chan       C              the flavour's state
//
// Both counts start at 1. The last handle of a side disconnects the channel
// from that side (`disconnect` of the flavour, which wakes waiters of the
// other side), then swaps `destroy` to true; whoever finds it already true
// is the last owner of all and frees the record.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "alloc/src/boxed.h"
#include "core/src/primitive.h"

namespace nolm::std::sync::mpmc::counter {

template <class C>
struct Counter {
  ::std::atomic<usize> senders{1};
  ::std::atomic<usize> receivers{1};
  ::std::atomic<bool> destroy{false};
  C chan;

  template <class... A>
  explicit Counter(A&&... args) : chan(::std::forward<A>(args)...) {}
};

namespace internal {
// Clones are made from a live handle; this many of them only come from
// leaked handles, and wrapping the count would free a live channel.
inline void acquire(::std::atomic<usize>& count) {
  if (count.fetch_add(1, ::std::memory_order_relaxed) > static_cast<usize>(INTPTR_MAX)) {
    __builtin_trap();
  }
}
}  // namespace internal

// Makes a channel record with one sender and one receiver.
template <class C, class... A>
Counter<C>* new_counter(A&&... args) {
  return ::std::move(::nolm::alloc::boxed::Box<Counter<C>>::make(::std::forward<A>(args)...))
      .into_raw();
}

// Gives up one handle of a side. `disconnect(chan)` runs when it was the
// side's last one; the record is freed when both sides are gone.
template <class C, class F>
void release(Counter<C>* c, ::std::atomic<usize> Counter<C>::*side, F&& disconnect) {
  if ((c->*side).fetch_sub(1, ::std::memory_order_acq_rel) == 1) {
    disconnect(c->chan);
    if (c->destroy.exchange(true, ::std::memory_order_acq_rel)) {
      (void)::nolm::alloc::boxed::Box<Counter<C>>::from_raw(c);
    }
  }
}

}  // namespace nolm::std::sync::mpmc::counter
