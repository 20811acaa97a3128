// `DtorUnwindGuard`: a thread-local destructor must not unwind.
//
// The destructors of thread-local variables are called by the C library at
// thread exit, where no frame could take a panic. `DtorUnwindGuard::run`
// calls the destructor under a panic catch; a panic that unwinds out of it
// (already reported by the panic hook at its site) is the fatal runtime
// error "thread local panicked on drop".
//
// A panic can only leave a C++ destructor that is declared
// `noexcept(false)`; a panic in a `noexcept` destructor ends the process
// where it is raised, before it gets here.
#pragma once

#include "core/src/api.h"

namespace nolm::std::sys::thread_local_::abort_on_dtor_unwind {

struct DtorUnwindGuard {
  // Calls `drop(data)`; aborts the process if it unwinds.
  NOLM_API static void run(void (*drop)(void*), void* data);
};

}  // namespace nolm::std::sys::thread_local_::abort_on_dtor_unwind
