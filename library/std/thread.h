// `std::thread`: threads, scoped threads, thread-locals, parking and sleeping,
// available parallelism.
#pragma once

#include "std/src/thread/mod.h"
