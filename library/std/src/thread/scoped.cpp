/*
 * Counts a scope's live threads up with relaxed and down with release operations, and wakes the
 * owner when the count returns to 0.
 */
#include "std/src/thread/scoped.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/panicking.h"

namespace nolm::std::thread::scoped {

void ScopeData::increment_num_running_threads() const {
  // `fetch_add` gives the old value: from isize::MAX the new count casts to isize::MIN, which the
  // check below catches.
  const usize count = num_running_threads.fetch_add(1, ::std::memory_order_relaxed) + 1;
  // Past isize::MAX only by leaking handles; stop well before the count can
  // wrap to 0 and end a scope whose threads are still running.
  if (NOLM_UNLIKELY(static_cast<isize>(count) <= 0)) overflow();
}

void ScopeData::overflow() const {
  num_running_threads.fetch_sub(1, ::std::memory_order_relaxed);
  core::panicking::panic("too many running threads in thread scope");
}

void ScopeData::decrement_num_running_threads(bool panicked) const {
  // Stored before the release decrement, so an owner whose acquire load reads 0 also sees the
  // flag.
  if (panicked) a_thread_panicked.store(true, ::std::memory_order_relaxed);
  if (num_running_threads.fetch_sub(1, ::std::memory_order_release) == 1) {
    // The caller's packet still holds a reference to this record, so `main_thread` is valid even
    // if the owner already saw 0 and left.
    main_thread.unpark();
  }
}

}  // namespace nolm::std::thread::scoped

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::thread::scoped::Scope>::fmt(
    const nolm::std::thread::scoped::Scope& s, Formatter& f) {
  const auto& data = s.data();
  // Two separate relaxed loads: while threads run, the printed pair may not belong to one moment.
  const usize running = data.num_running_threads.load(::std::memory_order_relaxed);
  const bool panicked = data.a_thread_panicked.load(::std::memory_order_relaxed);
  return f.debug_struct("Scope")
      .field("num_running_threads", running)
      .field("a_thread_panicked", panicked)
      .field("main_thread", data.main_thread)
      .finish_non_exhaustive();
}
