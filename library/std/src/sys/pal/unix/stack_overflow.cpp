#include "std/src/sys/pal/unix/stack_overflow.h"

#include <unistd.h>

namespace nolm::std::sys::pal::unix::stack_overflow {

::std::atomic<usize> PAGE_SIZE{0};
::std::atomic<bool> NEED_ALTSTACK{false};
::std::atomic<void*> MAIN_ALTSTACK{nullptr};

void init() {
  PAGE_SIZE.store(static_cast<usize>(::sysconf(_SC_PAGESIZE)), ::std::memory_order_relaxed);
  // The rest of the set-up belongs to the SIGSEGV/SIGBUS handler: finding
  // the main thread's guard page, taking the two signals while their action
  // is the default one, and making the main thread's alternate stack
  // (stored in MAIN_ALTSTACK). It is added here together with that handler.
}

void cleanup() {
  // The alternate stack in MAIN_ALTSTACK is released here once the handler
  // creates one; until then it is always null.
}

}  // namespace nolm::std::sys::pal::unix::stack_overflow
