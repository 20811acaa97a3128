// The guard key and its thread-exit destructor.

#include "std/src/sys/thread_local/guard/key.h"

#include <pthread.h>

#include "std/src/sys/thread_local/destructors.h"
#include "std/src/sys/thread_local/key/racy.h"
#include "std/src/thread/current.h"

namespace nolm::std::sys::thread_local_::guard::key {

namespace {
constinit thread_local_::key::racy::LazyKey KEY(&run);
}  // namespace

void enable() {
  // Any non-null value makes the C library call `run` at thread exit.
  ::pthread_setspecific(KEY.force(), reinterpret_cast<void*>(usize(1)));
}

void run(void*) {
  // 1 and 2: the fallback destructors, last-registered first (including
  // those they register), then the list's storage.
  destructors::list::run();
  // 3: release of the current-thread handle, after every other
  // thread-local destructor of the thread.
  ::nolm::std::thread::current::release_at_thread_exit();
}

}  // namespace nolm::std::sys::thread_local_::guard::key
