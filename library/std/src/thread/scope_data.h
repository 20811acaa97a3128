// `ScopeData`: the record a thread scope shares with its threads.
//
//   main_thread           the handle of the thread that owns the scope
//   num_running_threads   scoped threads whose result packet is still alive
//   a_thread_panicked     set when a thread's panic was never taken by a join
//
// A scoped thread is counted from just before its native thread is created
// until its result packet is dropped (by the thread itself, or by the
// handle, whichever lets go last; see packet.h). The decrement that brings
// the count to 0 unparks `main_thread`, which waits for exactly that at the
// end of the scope. Reading the count with acquire ordering after that
// wake-up sees everything the threads did.
#pragma once

#include <atomic>
#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/thread/thread.h"

namespace nolm::std::thread::scoped {

struct ScopeData {
  explicit ScopeData(Thread owner)
      : main_thread(::std::move(owner)), num_running_threads(0), a_thread_panicked(false) {}

  Thread main_thread;
  mutable ::std::atomic<usize> num_running_threads;
  mutable ::std::atomic<bool> a_thread_panicked;

  // Counts one more running thread; panics "too many running threads in
  // thread scope" when the count passes isize::MAX.
  NOLM_API void increment_num_running_threads() const;
  // Counts one thread less, first recording whether it ended with a panic
  // nobody took; the last one out unparks `main_thread`.
  NOLM_API void decrement_num_running_threads(bool panicked) const;
  // Takes the increment back and panics.
  [[noreturn]] NOLM_API NOLM_COLD void overflow() const;
};

}  // namespace nolm::std::thread::scoped
