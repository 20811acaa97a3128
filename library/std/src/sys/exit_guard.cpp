#include "std/src/sys/exit_guard.h"

#include <errno.h>
#include <unistd.h>

#include "core/src/panicking.h"

namespace nolm::std::sys::exit_guard {

::std::atomic<usize> EXITING_THREAD_ID{0};

void unique_thread_exit() {
  usize this_thread = reinterpret_cast<usize>(__errno_location());
  usize expected = 0;
  if (EXITING_THREAD_ID.compare_exchange_strong(expected, this_thread, ::std::memory_order_acq_rel,
                                                ::std::memory_order_acquire)) {
    return;
  }
  if (expected == this_thread) {
    core::panicking::panic_nounwind("std::process::exit called re-entrantly");
  }
  // Another thread is running the C library's exit; it ends the process.
  for (;;) ::pause();
}

}  // namespace nolm::std::sys::exit_guard
