// Ending the current process.
//
// `abort` ends the process abnormally at once (SIGABRT): no destructors, no
// flushing of buffered output, no exit handlers. `__nolm_abort` is the same
// for compiler-generated code.
#pragma once

#include "core/src/api.h"

namespace nolm::std::process {

[[noreturn]] NOLM_API void abort();

}  // namespace nolm::std::process

extern "C" [[noreturn]] NOLM_API void __nolm_abort();
