// The barrier's wait and its Debug forms.

#include "std/src/sync/barrier.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"

namespace nolm::std::sync::barrier {

BarrierWaitResult Barrier::wait() const {
  lock_.lock();
  const usize local_gen = state_.generation_id;
  state_.count += 1;
  if (state_.count < num_threads_) {
    // Sleep until the leader of this round moves the generation on;
    // wake-ups before that are spurious.
    while (local_gen == state_.generation_id) cvar_.wait(lock_);
    lock_.unlock();
    return BarrierWaitResult(false);
  }
  state_.count = 0;
  state_.generation_id += 1;  // wraps; only equality with the old value matters
  cvar_.notify_all();
  lock_.unlock();
  return BarrierWaitResult(true);
}

core::fmt::Result debug_barrier(core::fmt::Formatter& f) {
  return f.debug_struct("Barrier").finish_non_exhaustive();
}

core::fmt::Result debug_barrier_wait_result(const BarrierWaitResult& r, core::fmt::Formatter& f) {
  const bool is_leader = r.is_leader();
  return f.debug_struct_field1_finish("BarrierWaitResult", "is_leader", is_leader);
}

}  // namespace nolm::std::sync::barrier
