// Thread-local destructors must not unwind.

#include "std/src/sys/thread_local/abort_on_dtor_unwind.h"

#include "std/src/panic.h"
#include "std/src/rt.h"

namespace nolm::std::sys::thread_local_::abort_on_dtor_unwind {

void DtorUnwindGuard::run(void (*drop)(void*), void* data) {
  auto result = panic::catch_unwind([&] { drop(data); });
  if (NOLM_UNLIKELY(result.is_err())) {
    // The payload is not dropped: its destructor could panic again.
    (void)::std::move(result).error().into_raw();
    rt::rtabort("thread local panicked on drop");
  }
}

}  // namespace nolm::std::sys::thread_local_::abort_on_dtor_unwind
