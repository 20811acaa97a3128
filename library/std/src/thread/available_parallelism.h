// `available_parallelism()`: an estimate of how many threads the process
// can usefully run at once, never 0.
//
// It is the number of CPUs the calling thread may run on, lowered to the
// CPU-bandwidth limit of the process's control group when one is set
// (rounded down, but at least 1). It reads several small kernel files on
// every call, so call it once and keep the answer. An error means the
// processor count itself could not be found.
#pragma once

#include "core/src/api.h"
#include "core/src/num/nonzero.h"
#include "core/src/primitive.h"
#include "std/src/io/error.h"

namespace nolm::std::thread {

NOLM_API io::Result<core::num::NonZero<usize>> available_parallelism();

}  // namespace nolm::std::thread
