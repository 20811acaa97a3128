// Ending the current process.
//
// `exit` runs the shutdown step (standard output flushed and made
// unbuffered, once per process), passes the exit guard (a second thread
// exiting at the same time blocks forever; the same thread calling `exit`
// again from an exit handler is a non-unwinding panic "std::process::exit
// called re-entrantly") and calls the C library's `exit`, which runs the
// exit handlers. Destructors of the calling thread's objects do not run.
//
// `abort` ends the process abnormally at once (SIGABRT): no destructors, no
// flushing of buffered output, no exit handlers. `__nolm_abort` is the same
// for compiler-generated code.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::process {

[[noreturn]] NOLM_API void exit(i32 code);
[[noreturn]] NOLM_API void abort();

}  // namespace nolm::std::process

extern "C" [[noreturn]] NOLM_API void __nolm_abort();
