// `std::slice`: sorting slices, stable and unstable.
#pragma once

#include "alloc/src/slice/sort.h"

namespace nolm::std::slice {
using ::nolm::alloc::slice::sort;
using ::nolm::alloc::slice::sort_by;
using ::nolm::alloc::slice::sort_by_key;
using ::nolm::alloc::slice::sort_unstable;
using ::nolm::alloc::slice::sort_unstable_by;
using ::nolm::alloc::slice::sort_unstable_by_key;
}  // namespace nolm::std::slice
