// The current-thread slot and its state machine (see current.h).

#include "std/src/thread/current.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "core/src/panicking.h"
#include "std/src/rt.h"
#include "std/src/sys/thread_local/guard/key.h"
#include "std/src/thread/id.h"

// Older C libraries lack gettid; it is used only when present.
extern "C" pid_t gettid(void) __attribute__((weak));

namespace nolm::std::thread::current {

__attribute__((tls_model("initial-exec"))) constinit thread_local usize CURRENT = NONE;

namespace {

using Inner = Thread::Inner;

// A new handle for the record in the slot (one more strong reference).
Thread clone_stored(usize slot) {
  Thread stored = Thread::from_raw(reinterpret_cast<const Inner*>(slot));
  Thread copy = stored;
  (void)::std::move(stored).into_raw();  // the slot keeps its reference
  return copy;
}

// Puts `t`'s reference into the slot and makes sure it is released at
// thread exit.
void store(Thread t) {
  sys::thread_local_::guard::key::enable();
  CURRENT = reinterpret_cast<usize>(::std::move(t).into_raw());
}

}  // namespace

Thread current() {
  usize slot = CURRENT;
  if (NOLM_LIKELY(slot > DESTROYED)) return clone_stored(slot);
  return init_current(slot);
}

Thread init_current(usize state) {
  if (state == NONE) {
    CURRENT = BUSY;
    // Making the handle allocates; an allocator that asks for the current
    // thread from here finds BUSY.
    Thread t = Thread::new_unnamed(id::get_or_init());
    store(t);
    return t;
  }
  if (state == BUSY) {
    rt::rtabort(
        "\nAttempted to access thread-local data while allocating said data.\n"
        "Do not access functions that allocate in the global allocator!\n"
        "This is a bug in the global allocator.\n");
  }
  core::panicking::panic(
      "use of std::thread::current() is not possible after the thread's local data has been "
      "destroyed");
}

Thread current_or_unnamed() {
  usize slot = CURRENT;
  if (NOLM_LIKELY(slot > DESTROYED)) return clone_stored(slot);
  if (slot == DESTROYED) return Thread::new_unnamed(id::get_or_init());
  return init_current(slot);
}

Option<Thread> try_current() {
  usize slot = CURRENT;
  if (slot > DESTROYED) return clone_stored(slot);
  return None;
}

core::result::Result<Unit, Thread> set_current(Thread t) {
  if (CURRENT != NONE) return Err(::std::move(t));
  Option<ThreadId> existing = id::get();
  if (existing.is_none()) {
    id::set(t.id());
  } else if (!(*existing == t.id())) {
    return Err(::std::move(t));
  }
  store(::std::move(t));
  return Ok();
}

u64 current_os_id() {
  if (gettid != nullptr) return u64(gettid());
  return u64(::syscall(SYS_gettid));
}

void release_at_thread_exit() {
  usize slot = CURRENT;
  if (slot <= DESTROYED) return;
  CURRENT = DESTROYED;
  Thread released = Thread::from_raw(reinterpret_cast<const Inner*>(slot));
}

}  // namespace nolm::std::thread::current
