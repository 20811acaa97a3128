// Walking the tree in key order between leaf edges.
//
// An iteration position is a leaf edge (leaf, index). The next pair after
// it is found by climbing while the index is past the node's last pair
// (the edge index becomes the node's `parent_idx`); the position after that
// pair is the leaf edge right of it: the same edge + 1 in a leaf, else the
// first edge of the leftmost leaf under the pair's right child. Backwards is
// the mirror image.
//
// Most steps stay in their leaf and are an increment and a compare, done
// inline; the climb and descent at a leaf's end are out of line, and request
// the leaves the walk reaches next (`prefetch_ahead`).
//
// The dying forms do the same for a tree that is being consumed: every node
// the position climbs out of has been emptied and is released on the way.
#pragma once

#include "alloc/src/collections/btree/node.h"
#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::alloc::collections::btree::navigate {

using node::as_internal;
using node::Leaf;

// A leaf edge; `node` is null for a position that does not exist.
template <class K, class V>
struct LeafEdge {
  Leaf<K, V>* node = nullptr;
  usize idx = 0;
};

template <class K, class V>
inline Leaf<K, V>* first_leaf(Leaf<K, V>* n, usize height) {
  while (height-- > 0) n = as_internal(n)->edges[0];
  return n;
}

template <class K, class V>
inline Leaf<K, V>* last_leaf(Leaf<K, V>* n, usize height) {
  while (height-- > 0) n = as_internal(n)->edges[n->len];
  return n;
}

template <class K, class V>
inline LeafEdge<K, V> first_leaf_edge(Leaf<K, V>* root, usize height) {
  return {first_leaf(root, height), 0};
}

template <class K, class V>
inline LeafEdge<K, V> last_leaf_edge(Leaf<K, V>* root, usize height) {
  Leaf<K, V>* n = last_leaf(root, height);
  return {n, n->len};
}

// Asks for the cache lines of a leaf that an in-order walk reads soon.
//
// The prefetch helpers are always inlined: a function whose only effects are
// prefetches counts as free of side effects to GCC, which then drops calls
// to it that it has not inlined.
template <class K, class V>
[[gnu::always_inline]] inline void prefetch_leaf(const Leaf<K, V>* leaf) {
  const char* p = reinterpret_cast<const char*>(leaf);
  for (usize off = 0; off < sizeof(Leaf<K, V>); off += 64) __builtin_prefetch(p + off);
  __builtin_prefetch(p + sizeof(Leaf<K, V>) - 1);
}

// How many leaves ahead of the one being entered a walk asks for: leaves are
// scattered over the heap, so each costs a full memory latency, and the
// work on one leaf's pairs is too short to hide more than a fraction of it.
inline constexpr usize PREFETCH_LEAVES = 4;

// Called when a walk enters `leaf` (forward, or backward with `Back`):
// requests the siblings up to PREFETCH_LEAVES places further on, all of
// them on entering the first leaf under a parent, then one more per leaf.
template <bool Back, class K, class V>
[[gnu::always_inline]] inline void prefetch_ahead(const Leaf<K, V>* leaf) {
  const node::Internal<K, V>* parent = leaf->parent;
  if (parent == nullptr) return;
  const usize idx = leaf->parent_idx;
  const usize last = parent->data.len;
  if constexpr (Back) {
    if (idx == last) {
      for (usize i = 1; i <= PREFETCH_LEAVES && i <= last; ++i) {
        prefetch_leaf(parent->edges[last - i]);
      }
    } else if (idx >= PREFETCH_LEAVES) {
      prefetch_leaf(parent->edges[idx - PREFETCH_LEAVES]);
    }
  } else {
    if (idx == 0) {
      for (usize i = 1; i <= PREFETCH_LEAVES && i <= last; ++i) prefetch_leaf(parent->edges[i]);
    } else if (idx + PREFETCH_LEAVES <= last) {
      prefetch_leaf(parent->edges[idx + PREFETCH_LEAVES]);
    }
  }
}

// The pair after leaf edge `e`, which must exist, found by climbing and
// descending as needed; `e` moves past it. This is the whole step, kept out
// of line: `next_kv_unchecked` handles the common case, a pair left in the
// same leaf, before calling it.
template <class K, class V>
[[gnu::noinline]] Leaf<K, V>* next_kv_general(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  usize idx = e.idx;
  usize height = 0;
  while (idx >= n->len) {
    idx = n->parent_idx;
    n = node::as_leaf(n->parent);
    ++height;
  }
  kv_idx = idx;
  if (height == 0) {
    e = {n, idx + 1};
  } else {
    Leaf<K, V>* leaf = first_leaf(as_internal(n)->edges[idx + 1], height - 1);
    prefetch_ahead<false>(leaf);
    e = {leaf, 0};
  }
  return n;
}

// The pair before leaf edge `e`, which must exist; `e` moves before it.
template <class K, class V>
[[gnu::noinline]] Leaf<K, V>* next_back_kv_general(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  usize idx = e.idx;
  usize height = 0;
  while (idx == 0) {
    idx = n->parent_idx;
    n = node::as_leaf(n->parent);
    ++height;
  }
  kv_idx = idx - 1;
  if (height == 0) {
    e = {n, idx - 1};
  } else {
    Leaf<K, V>* leaf = last_leaf(as_internal(n)->edges[idx - 1], height - 1);
    prefetch_ahead<true>(leaf);
    e = {leaf, leaf->len};
  }
  return n;
}

// The pair after leaf edge `e`, which must exist; `e` moves past it. Within
// a leaf this is an increment; the climb to the next leaf is out of line.
template <class K, class V>
inline Leaf<K, V>* next_kv_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  const usize idx = e.idx;
  if (NOLM_LIKELY(idx < n->len)) {
    kv_idx = idx;
    e.idx = idx + 1;
    return n;
  }
  return next_kv_general(e, kv_idx);
}

// The pair before leaf edge `e`, which must exist; `e` moves before it.
template <class K, class V>
inline Leaf<K, V>* next_back_kv_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  const usize idx = e.idx;
  if (NOLM_LIKELY(idx != 0)) {
    kv_idx = idx - 1;
    e.idx = idx - 1;
    return n;
  }
  return next_back_kv_general(e, kv_idx);
}

// As `next_kv_general`, releasing each node the position climbs out of.
template <class K, class V>
[[gnu::noinline]] Leaf<K, V>* deallocating_next_general(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  usize idx = e.idx;
  usize height = 0;
  while (idx >= n->len) {
    Leaf<K, V>* parent = node::as_leaf(n->parent);
    idx = n->parent_idx;
    node::deallocate_node(n, height);
    n = parent;
    ++height;
  }
  kv_idx = idx;
  if (height == 0) {
    e = {n, idx + 1};
  } else {
    e = {first_leaf(as_internal(n)->edges[idx + 1], height - 1), 0};
  }
  return n;
}

template <class K, class V>
[[gnu::noinline]] Leaf<K, V>* deallocating_next_back_general(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  usize idx = e.idx;
  usize height = 0;
  while (idx == 0) {
    Leaf<K, V>* parent = node::as_leaf(n->parent);
    idx = n->parent_idx;
    node::deallocate_node(n, height);
    n = parent;
    ++height;
  }
  kv_idx = idx - 1;
  if (height == 0) {
    e = {n, idx - 1};
  } else {
    Leaf<K, V>* leaf = last_leaf(as_internal(n)->edges[idx - 1], height - 1);
    e = {leaf, leaf->len};
  }
  return n;
}

// As `next_kv_unchecked` for a tree being consumed: nothing is released
// while the position stays in its leaf.
template <class K, class V>
inline Leaf<K, V>* deallocating_next_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  const usize idx = e.idx;
  if (NOLM_LIKELY(idx < n->len)) {
    kv_idx = idx;
    e.idx = idx + 1;
    return n;
  }
  return deallocating_next_general(e, kv_idx);
}

template <class K, class V>
inline Leaf<K, V>* deallocating_next_back_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
  Leaf<K, V>* n = e.node;
  const usize idx = e.idx;
  if (NOLM_LIKELY(idx != 0)) {
    kv_idx = idx - 1;
    e.idx = idx - 1;
    return n;
  }
  return deallocating_next_back_general(e, kv_idx);
}

// Releases the node of `e` and all its ancestors.
template <class K, class V>
inline void deallocating_end(LeafEdge<K, V> e) {
  Leaf<K, V>* n = e.node;
  usize height = 0;
  while (n != nullptr) {
    Leaf<K, V>* parent = node::as_leaf(n->parent);
    node::deallocate_node(n, height);
    n = parent;
    ++height;
  }
}

}  // namespace nolm::alloc::collections::btree::navigate
