// The guard key: a process-wide POSIX thread key whose destructor runs the
// thread-exit work of the library for every thread that asked for it.
//
// `enable()` makes sure `run` is called when the calling thread
// exits: it creates the key on first use (see key/racy.h) and gives it a
// non-null value for this thread, which is what makes the C library call
// the key's destructor. It is called by the first registration on the
// fallback destructor list and by the creation of the current-thread
// handle. The C library runs key destructors after the destructors
// registered through `__cxa_thread_atexit_impl`, so `run` comes last.
//
// `run`, at thread exit:
//   1. runs the fallback destructor list (destructors.h), last-registered
//      first, including destructors registered while it runs;
//   2. frees the list's storage;
//   3. releases the current-thread handle.
#pragma once

#include "core/src/api.h"

namespace nolm::std::sys::thread_local_::guard::key {

NOLM_API void enable();

// The key's destructor; the key value it is given is ignored.
NOLM_API void run(void* value);

}  // namespace nolm::std::sys::thread_local_::guard::key
