// The waiting context: creation, parking until selected, waking.

#include "std/src/sync/mpmc/context.h"

#include "std/src/sync/mpmc/utils.h"
#include "std/src/thread/current.h"

namespace nolm::std::sync::mpmc::context {

namespace {

// Only its address matters: distinct for every live thread.
constinit thread_local u8 THREAD_MARKER = 0;

}  // namespace

usize current_thread_id() {
  return reinterpret_cast<usize>(&THREAD_MARKER);
}

Context Context::new_() {
  return Context(::nolm::alloc::sync::Arc<Inner>::make(thread::current::current_or_unnamed(),
                                                       current_thread_id()));
}

void* Context::wait_packet() const {
  utils::Backoff backoff;
  for (;;) {
    void* packet = inner_->packet.load(::std::memory_order_acquire);
    if (packet != nullptr) return packet;
    backoff.snooze();
  }
}

Selected Context::wait_until(Option<time::Instant> deadline) const {
  // The partner is often a moment away: spin and yield a little before
  // paying for a sleep and a wake-up.
  utils::Backoff backoff;
  for (;;) {
    Selected sel = selected();
    if (!sel.is_waiting()) return sel;
    if (backoff.is_completed()) break;
    backoff.snooze();
  }

  for (;;) {
    Selected sel = selected();
    if (!sel.is_waiting()) return sel;

    if (deadline.is_some()) {
      time::Instant now = time::Instant::now();
      if (now < *deadline) {
        inner_->thread.park_timeout(*deadline - now);
      } else {
        // Too late: abort, unless someone decided the wait meanwhile.
        Selected winner = Selected::aborted();
        if (try_select(Selected::aborted(), &winner)) return Selected::aborted();
        return winner;
      }
    } else {
      // The context's handle is the calling thread's own (possibly an
      // unnamed one made after its locals were destroyed), and it is the
      // handle the waker unparks.
      inner_->thread.park();
    }
  }
}

void Context::unpark() const {
  inner_->thread.unpark();
}

}  // namespace nolm::std::sync::mpmc::context
