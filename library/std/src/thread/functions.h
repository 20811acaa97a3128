// Parking, sleeping and yielding the calling thread.
//
// `park` / `park_timeout` act on the calling thread's own handle (see
// thread.h); a token granted by `Thread::unpark` before the call makes it
// return at once.
//
// `sleep` blocks for at least the whole duration: a sleep cut short by a
// signal continues with the time that was left. A zero duration makes no
// system call. `sleep_until` sleeps until a monotonic-clock deadline.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "core/src/time.h"
#include "std/src/time.h"

namespace nolm::std::thread {

NOLM_API void park();
NOLM_API void park_timeout(core::time::Duration timeout);
NOLM_API void park_timeout_ms(u32 ms);

NOLM_API void sleep(core::time::Duration d);
NOLM_API void sleep_ms(u32 ms);
NOLM_API void sleep_until(time::Instant deadline);
// Offers the processor to other threads (sched_yield).
NOLM_API void yield_now();

}  // namespace nolm::std::thread
