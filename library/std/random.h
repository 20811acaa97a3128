// `std::random` and `std::hash::RandomState`: random bytes and hashing keys.
#pragma once

#include "std/src/hash/random.h"
#include "std/src/random.h"

namespace nolm::std::hash {
using ::nolm::std::hash::random::RandomState;
}  // namespace nolm::std::hash
