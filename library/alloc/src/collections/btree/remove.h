// Removal of a pair and the rebalancing that keeps every non-root node at
// least `MIN_LEN` pairs full.
//
// A pair is always taken out of a leaf (`remove_leaf_kv`); a pair of an
// internal node is replaced by its predecessor, the last pair of the
// rightmost leaf of its left subtree, which is removed from that leaf
// instead. An underfull leaf is merged with a sibling (left one preferred)
// when the two and the separating pair fit in one node, otherwise it steals
// one pair through the parent. Merging shrinks the parent, so the walk
// continues upwards; there a steal moves as many pairs as the node lacks.
// An internal root left without pairs is replaced by its only child.
//
// The leaf edge where the removed pair was is tracked through all of this,
// so an iteration can continue from it.
#pragma once

#include "alloc/src/collections/btree/navigate.h"
#include "alloc/src/collections/btree/node.h"
#include "core/src/primitive.h"

namespace nolm::alloc::collections::btree::remove {

using navigate::LeafEdge;
using node::BalancingContext;
using node::Leaf;
using node::MIN_LEN;

// Rebalances `n` (height `height`) and, after merges, its ancestors. Returns
// false when this leaves the root an internal node without pairs.
template <class K, class V>
bool fix_node_and_affected_ancestors(Leaf<K, V>* n, usize height) {
  for (;;) {
    usize len = n->len;
    if (len >= MIN_LEN) return true;
    if (n->parent == nullptr) return len > 0;
    bool is_left;
    BalancingContext<K, V> ctx = node::choose_parent_kv(n, height, is_left);
    if (ctx.can_merge()) {
      n = ctx.merge_tracking_parent();
      ++height;
    } else {
      if (is_left) {
        ctx.bulk_steal_left(MIN_LEN - len);
      } else {
        ctx.bulk_steal_right(MIN_LEN - len);
      }
      return true;
    }
  }
}

// Moves pair `idx` of leaf `n` into raw `out_k` / `out_v` and rebalances.
// Sets `emptied_root` when the root must be popped afterwards. Returns the
// leaf edge where the pair was.
template <class K, class V>
LeafEdge<K, V> remove_leaf_kv(Leaf<K, V>* n, usize idx, K* out_k, V* out_v, bool& emptied_root) {
  usize old_len = n->len;
  node::slice_remove_into(n->keys(), old_len, idx, out_k);
  node::slice_remove_into(n->vals(), old_len, idx, out_v);
  usize len = old_len - 1;
  n->len = static_cast<u16>(len);
  LeafEdge<K, V> pos{n, idx};
  if (len >= MIN_LEN || n->parent == nullptr) return pos;

  bool is_left;
  BalancingContext<K, V> ctx = node::choose_parent_kv(n, 0, is_left);
  if (is_left) {
    if (ctx.can_merge()) {
      node::Handle<K, V> h = ctx.merge_tracking_child_edge(true, idx);
      pos = {h.node, h.idx};
    } else {
      ctx.bulk_steal_left(1);
      pos = {ctx.right, idx + 1};
    }
  } else {
    if (ctx.can_merge()) {
      node::Handle<K, V> h = ctx.merge_tracking_child_edge(false, idx);
      pos = {h.node, h.idx};
    } else {
      ctx.bulk_steal_right(1);
      pos = {ctx.left, idx};
    }
  }
  Leaf<K, V>* parent = node::as_leaf(pos.node->parent);
  if (parent != nullptr && !fix_node_and_affected_ancestors(parent, 1)) emptied_root = true;
  return pos;
}

// Removes the pair at `kv` from the tree of `root`, moving it into raw
// `out_k` / `out_v`. Returns the leaf edge where the pair was in key order.
template <class K, class V>
LeafEdge<K, V> remove_kv_tracking(node::Handle<K, V> kv, node::Root<K, V>& root, K* out_k,
                                  V* out_v) {
  bool emptied_root = false;
  LeafEdge<K, V> pos;
  if (kv.height == 0) {
    pos = remove_leaf_kv(kv.node, kv.idx, out_k, out_v, emptied_root);
  } else {
    // Take the predecessor out of its leaf, then put it in place of the pair.
    Leaf<K, V>* leaf =
        navigate::last_leaf(node::as_internal(kv.node)->edges[kv.idx], kv.height - 1);
    node::RawSlot<K> pk;
    node::RawSlot<V> pv;
    LeafEdge<K, V> hole =
        remove_leaf_kv(leaf, usize(leaf->len) - 1, pk.ptr(), pv.ptr(), emptied_root);
    // Merges and steals may have moved the internal pair; it is the next one
    // after the hole.
    usize i;
    Leaf<K, V>* holder = navigate::next_kv_unchecked(hole, i);
    core::mem::relocate_at(holder->keys() + i, out_k);
    core::mem::relocate_at(holder->vals() + i, out_v);
    core::mem::relocate_at(pk.ptr(), holder->keys() + i);
    core::mem::relocate_at(pv.ptr(), holder->vals() + i);
    pos = hole;
  }
  if (emptied_root) root.pop_internal_level();
  return pos;
}

}  // namespace nolm::alloc::collections::btree::remove
