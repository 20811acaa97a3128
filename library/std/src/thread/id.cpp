// Thread id allocation and the calling thread's id slot.

#include "std/src/thread/id.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "core/src/panicking.h"

namespace nolm::std::thread {

::std::atomic<u64> ThreadId::COUNTER{0};

namespace {
[[noreturn]] NOLM_COLD void exhausted() {
  core::panicking::panic("failed to generate unique thread ID: bitspace exhausted");
}
}  // namespace

ThreadId ThreadId::new_() {
  u64 last = COUNTER.load(::std::memory_order_relaxed);
  for (;;) {
    // Tested before the increment, so the counter cannot wrap to 0 and repeat ids.
    if (NOLM_UNLIKELY(last == ~u64(0))) exhausted();
    // A failed exchange, spurious ones included, reloads `last`, so the limit is tested again;
    // relaxed order suffices because only uniqueness matters.
    if (COUNTER.compare_exchange_weak(last, last + 1, ::std::memory_order_relaxed,
                                      ::std::memory_order_relaxed)) {
      return ThreadId(last + 1);
    }
  }
}

namespace current::id {

// Initial-exec reads the slot at a fixed offset from the thread pointer, without a resolver call.
__attribute__((tls_model("initial-exec"))) constinit thread_local u64 ID = 0;

ThreadId init_slow() {
  ThreadId id = ThreadId::new_();
  // Stored only once `new_` has returned: a panic there leaves the slot at 0.
  ID = id.as_u64();
  return id;
}

}  // namespace current::id
}  // namespace nolm::std::thread

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::thread::ThreadId>::fmt(
    const nolm::std::thread::ThreadId& id, Formatter& f) {
  u64 v = id.as_u64();
  return f.debug_tuple("ThreadId").field(v).finish();
}
