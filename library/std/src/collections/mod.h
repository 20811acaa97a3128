// The collections at their public path, `nolm::std::collections`: the
// ordered map and set, the double-ended queue and the heap of the `alloc`
// layer beside the hash map and set of this one.
#pragma once

#include "alloc/src/collections/binary_heap.h"
#include "alloc/src/collections/btree/map.h"
#include "alloc/src/collections/btree/set.h"
#include "alloc/src/collections/vec_deque.h"
#include "std/src/collections/hash/map.h"
#include "std/src/collections/hash/set.h"

namespace nolm::std::collections {
using ::nolm::alloc::collections::BinaryHeap;
using ::nolm::alloc::collections::BTreeMap;
using ::nolm::alloc::collections::BTreeSet;
using ::nolm::alloc::collections::VecDeque;
namespace binary_heap = ::nolm::alloc::collections::binary_heap;
namespace btree_map = ::nolm::alloc::collections::btree_map;
namespace btree_set = ::nolm::alloc::collections::btree_set;
namespace vec_deque = ::nolm::alloc::collections::vec_deque;
}  // namespace nolm::std::collections
