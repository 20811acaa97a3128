// `std::collections`: the ordered map.
#pragma once

#include "alloc/src/collections/btree/map.h"

namespace nolm::std::collections {
using ::nolm::alloc::collections::BTreeMap;
}  // namespace nolm::std::collections
