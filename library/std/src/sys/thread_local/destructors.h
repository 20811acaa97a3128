// Running destructors of thread-local variables when their thread exits.
//
// `register_(address, dtor)` arranges for `dtor(address)` to be called once
// when the calling thread ends. Destructors run last-registered first, and
// one registered while the thread's destructors are running runs in the
// same exit sequence.
//
// Two mechanisms:
//   - the C library's `__cxa_thread_atexit_impl`, when it exists (a weak
//     import): the destructor goes on the C library's own per-thread list,
//     tied to this shared object's DSO handle so the library stays loaded
//     until it has run;
//   - otherwise the library's per-thread fallback list `DTORS`, run by the
//     guard key's destructor (guard/key.h) at thread exit.
//
// `list::register_` always uses the fallback list; the library's tests use
// it to exercise that path on systems that have the C library's mechanism.
//
// Registration must not happen from inside the global allocator: the
// fallback list grows through it, and re-entering it is the fatal runtime
// error "the global allocator may not use TLS with destructors".
#pragma once

#include "core/src/api.h"

namespace nolm::std::sys::thread_local_::destructors {

using Dtor = void (*)(void*);
using RegisterFn = void (*)(void* addr, Dtor dtor);

namespace linux_like {
// Registers `dtor(addr)` for this thread's exit: through the C library when
// it can, else on the fallback list.
NOLM_API void register_(void* addr, Dtor dtor);
}  // namespace linux_like

using linux_like::register_;

namespace list {
// Registers on the fallback list (and enables the guard key that runs it).
NOLM_API void register_(void* addr, Dtor dtor);

// Runs and empties the calling thread's fallback list: pops the last entry
// and calls it until the list is empty, then frees the list's storage.
// Called from the guard key's destructor at thread exit.
NOLM_API void run();
}  // namespace list

}  // namespace nolm::std::sys::thread_local_::destructors
