// `std::vec`: the growable array `Vec`.
#pragma once

#include "alloc/src/vec/vec.h"

namespace nolm::std::vec {
using ::nolm::alloc::vec::Vec;
}  // namespace nolm::std::vec
