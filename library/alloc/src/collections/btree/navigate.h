// Walking the tree in key order between leaf edges.
//
// An iteration position is a leaf edge (leaf, index). The next pair after
// it is found by climbing while the index is past the node's last pair
// (the edge index becomes the node's `parent_idx`); the position after that
// pair is the leaf edge right of it: the same edge + 1 in a leaf, else the
// first edge of the leftmost leaf under the pair's right child. Backwards is
// the mirror image.
//
// The dying forms do the same for a tree that is being consumed: every node
// the position climbs out of has been emptied and is released on the way.
#pragma once

#include "alloc/src/collections/btree/node.h"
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

// Asks for the cache lines of the leaf `step` places away from `leaf` among
// its siblings, if there is one: an in-order walk reads it next, and the
// request overlaps its memory latency with the work on the current leaf.
template <class K, class V>
inline void prefetch_sibling_leaf(const Leaf<K, V>* leaf, int step) {
  const node::Internal<K, V>* parent = leaf->parent;
  if (parent == nullptr) return;
  int idx = int(leaf->parent_idx) + step;
  if (idx < 0 || idx > int(parent->data.len)) return;
  const char* p = reinterpret_cast<const char*>(parent->edges[idx]);
  for (usize off = 0; off < sizeof(Leaf<K, V>); off += 64) __builtin_prefetch(p + off);
  __builtin_prefetch(p + sizeof(Leaf<K, V>) - 1);
}

// The pair after leaf edge `e`, which must exist; `e` moves past it.
template <class K, class V>
inline Leaf<K, V>* next_kv_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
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
    prefetch_sibling_leaf(leaf, 1);
    e = {leaf, 0};
  }
  return n;
}

// The pair before leaf edge `e`, which must exist; `e` moves before it.
template <class K, class V>
inline Leaf<K, V>* next_back_kv_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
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
    prefetch_sibling_leaf(leaf, -1);
    e = {leaf, leaf->len};
  }
  return n;
}

// As `next_kv_unchecked`, releasing each node the position climbs out of.
template <class K, class V>
inline Leaf<K, V>* deallocating_next_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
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
inline Leaf<K, V>* deallocating_next_back_unchecked(LeafEdge<K, V>& e, usize& kv_idx) {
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
