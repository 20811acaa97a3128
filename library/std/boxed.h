// `std::boxed` and `std::rc`: single-owner boxes and single-threaded shared
// ownership.
#pragma once

#include "alloc/src/boxed.h"
#include "alloc/src/boxed_any.h"
#include "alloc/src/rc.h"

namespace nolm::std::boxed {
using ::nolm::alloc::boxed::Box;
using ::nolm::alloc::boxed::BoxAny;
}  // namespace nolm::std::boxed
