// `std::collections`: `HashMap`, `HashSet`, `BTreeMap`, `BTreeSet`, `VecDeque`
// and `BinaryHeap`.
#pragma once

#include "std/src/collections/mod.h"
