// The nodes of the ordered map's B-tree and the operations that reshape them.
//
// A node holds up to `CAPACITY` = 11 key-value pairs in two parallel arrays.
// A leaf is just that; an internal node is a leaf followed by 12 child
// pointers (`edges`), of which the first len + 1 are set:
//
//   LeafNode<K, V>              InternalNode<K, V>
//   +------------+              +------------------+
//   | parent     |  8 bytes     | data: LeafNode   |
//   | keys[11]   |              | edges[12]        |
//   | vals[11]   |              +------------------+
//   | parent_idx |  u16
//   | len        |  u16
//   +------------+
//
// Invariants kept by every operation here:
//   - keys[0..len) and vals[0..len) are initialised, the rest is raw memory;
//   - in an internal node, edges[0..=len) are set and each child's `parent`
//     and `parent_idx` point back at this node and that position;
//   - all leaves are at the same depth; a node's height (0 for a leaf) is not
//     stored but carried beside the pointer by the caller;
//   - every node except the root holds at least `MIN_LEN` = 5 pairs once a
//     removal has been rebalanced.
//
// Keys and values are relocated between and within nodes
// (core/src/mem/relocate.h): as blocks of bytes when their types are
// trivially relocatable, else one by one with their move constructors, so
// any movable C++ type can be a key or a value. A pair lifted out of a node
// lives in a `RawSlot` until it is relocated into its next node.
//
// Nodes come from the global allocator; a failed allocation ends in
// `handle_alloc_error`.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "core/src/api.h"
#include "core/src/mem/relocate.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"

namespace nolm::alloc::collections::btree::node {

inline constexpr usize B = 6;
inline constexpr usize CAPACITY = 2 * B - 1;
inline constexpr usize MIN_LEN_AFTER_SPLIT = B - 1;
inline constexpr usize MIN_LEN = MIN_LEN_AFTER_SPLIT;
inline constexpr usize KV_IDX_CENTER = B - 1;
inline constexpr usize EDGE_IDX_LEFT_OF_CENTER = B - 1;
inline constexpr usize EDGE_IDX_RIGHT_OF_CENTER = B;

// The invariant failures, each a panic with its fixed text. Out of line and
// shared by every instantiation.
namespace panics {
[[noreturn]] NOLM_API NOLM_COLD void edge_height_mismatch(const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void handle_edge_height_mismatch(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void height_not_positive(const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void slice_len_mismatch(const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void steal_left_overfills_right(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void steal_left_underflows_left(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void steal_right_overfills_left(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void steal_right_underflows_right(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void merge_overfills(const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void empty_internal_node(const Location& loc = Location::caller());
}  // namespace panics

template <class K, class V>
struct InternalNode;

template <class K, class V>
struct LeafNode {
  InternalNode<K, V>* parent;
  alignas(K) unsigned char keys_[CAPACITY * sizeof(K)];
  alignas(V) unsigned char vals_[CAPACITY * sizeof(V)];
  u16 parent_idx;
  u16 len;

  K* keys() { return reinterpret_cast<K*>(keys_); }
  V* vals() { return reinterpret_cast<V*>(vals_); }
  const K* keys() const { return reinterpret_cast<const K*>(keys_); }
  const V* vals() const { return reinterpret_cast<const V*>(vals_); }
};

template <class K, class V>
struct InternalNode {
  LeafNode<K, V> data;
  LeafNode<K, V>* edges[CAPACITY + 1];
};

// The layout for 8-byte keys and values (the map keyed by 64-bit numbers).
using LeafU64 = LeafNode<u64, u64>;
using InternalU64 = InternalNode<u64, u64>;
static_assert(offsetof(LeafU64, parent) == 0);
static_assert(offsetof(LeafU64, keys_) == 8);
static_assert(offsetof(LeafU64, vals_) == 96);
static_assert(offsetof(LeafU64, parent_idx) == 184);
static_assert(offsetof(LeafU64, len) == 186);
static_assert(sizeof(LeafU64) == 192);
static_assert(offsetof(InternalU64, edges) == 192);
static_assert(sizeof(InternalU64) == 288);

template <class K, class V>
using Leaf = LeafNode<K, V>;
template <class K, class V>
using Internal = InternalNode<K, V>;

template <class K, class V>
inline Internal<K, V>* as_internal(Leaf<K, V>* n) {
  return reinterpret_cast<Internal<K, V>*>(n);
}
template <class K, class V>
inline const Internal<K, V>* as_internal(const Leaf<K, V>* n) {
  return reinterpret_cast<const Internal<K, V>*>(n);
}
template <class K, class V>
inline Leaf<K, V>* as_leaf(Internal<K, V>* n) {
  return reinterpret_cast<Leaf<K, V>*>(n);  // `data` is the first member; null stays null
}

// ----- allocation ------------------------------------------------------------

template <class T>
inline T* allocate_node() {
  void* p = __nolm_alloc(sizeof(T), alignof(T));
  if (NOLM_UNLIKELY(p == nullptr)) alloc::handle_alloc_error(Layout{sizeof(T), alignof(T)});
  return static_cast<T*>(p);
}

template <class K, class V>
inline Leaf<K, V>* new_leaf() {
  Leaf<K, V>* n = allocate_node<Leaf<K, V>>();
  n->parent = nullptr;
  n->parent_idx = 0;
  n->len = 0;
  return n;
}

template <class K, class V>
inline Internal<K, V>* new_internal_empty() {
  Internal<K, V>* n = allocate_node<Internal<K, V>>();
  n->data.parent = nullptr;
  n->data.parent_idx = 0;
  n->data.len = 0;
  return n;
}

// Releases a node's memory (its pairs were moved out or dropped), with the
// size of its kind.
template <class K, class V>
inline void deallocate_node(Leaf<K, V>* n, usize height) {
  if (height == 0) {
    __nolm_dealloc(n, sizeof(Leaf<K, V>), alignof(Leaf<K, V>));
  } else {
    __nolm_dealloc(n, sizeof(Internal<K, V>), alignof(Internal<K, V>));
  }
}

// ----- element moves -----------------------------------------------------------

using core::mem::RawSlot;

// Shifts `n` live elements from `src` to `dst` within one array (the ranges
// may overlap; the part of `dst` outside `src` is raw).
template <class T>
inline void shift_block(T* dst, T* src, usize n) {
  core::mem::relocate_overlapping(src, dst, n);
}

// Moves `src` (len `src_len`) into raw `dst` (len `dst_len`); both ranges
// must be the same length.
template <class T>
inline void move_to_slice(T* src, usize src_len, T* dst, usize dst_len) {
  if (NOLM_UNLIKELY(src_len != dst_len)) panics::slice_len_mismatch();
  core::mem::relocate_nonoverlapping(src, dst, src_len);
}

// Inserts `v` at `idx` of an array whose first `len` elements are live.
template <class T>
inline void slice_insert(T* a, usize len, usize idx, T&& v) {
  if (idx < len) shift_block(a + idx + 1, a + idx, len - idx);
  ::new (static_cast<void*>(a + idx)) T(::std::move(v));
}

// Moves the element at `idx` out of an array of `len` live elements into raw
// `out`, closing the gap.
template <class T>
inline void slice_remove_into(T* a, usize len, usize idx, T* out) {
  core::mem::relocate_at(a + idx, out);
  shift_block(a + idx, a + idx + 1, len - idx - 1);
}

// ----- parent links --------------------------------------------------------------

template <class K, class V>
inline void correct_parent_link(Internal<K, V>* parent, usize idx) {
  Leaf<K, V>* child = parent->edges[idx];
  child->parent = parent;
  child->parent_idx = static_cast<u16>(idx);
}

// Fixes the parent links of children [from, to] (inclusive).
template <class K, class V>
inline void correct_childrens_parent_links(Internal<K, V>* n, usize from, usize to) {
  for (usize i = from; i <= to; ++i) correct_parent_link(n, i);
}

template <class K, class V>
inline void correct_all_childrens_parent_links(Internal<K, V>* n) {
  correct_childrens_parent_links(n, 0, n->data.len);
}

// ----- handles ---------------------------------------------------------------------

// A position in the tree: a node, its height, and a key-value or edge index.
template <class K, class V>
struct Handle {
  Leaf<K, V>* node;
  usize height;
  usize idx;
};

// The root of a tree and its height, as the map owns them.
template <class K, class V>
struct Root {
  Leaf<K, V>* node = nullptr;
  usize height = 0;

  // Puts a new internal node above the root: its edge 0 is the old root.
  Internal<K, V>* push_internal_level() {
    Internal<K, V>* n = new_internal_empty<K, V>();
    n->edges[0] = node;
    correct_parent_link(n, 0);
    node = as_leaf(n);
    height += 1;
    return n;
  }

  // Removes the internal root, which has no pairs left; its single child
  // becomes the root.
  void pop_internal_level() {
    if (NOLM_UNLIKELY(!(height > 0))) panics::height_not_positive();
    Leaf<K, V>* top = node;
    node = as_internal(top)->edges[0];
    node->parent = nullptr;
    height -= 1;
    deallocate_node(top, 1);
  }
};

// Appends a pair and, for an internal node of height `height`, the edge to
// its right of height `edge_height`.
template <class K, class V>
inline void push_internal(Internal<K, V>* n, usize height, K&& key, V&& val, Leaf<K, V>* edge,
                          usize edge_height) {
  if (NOLM_UNLIKELY(!(edge_height == height - 1))) panics::edge_height_mismatch();
  usize idx = n->data.len;
  ::new (static_cast<void*>(n->data.keys() + idx)) K(::std::move(key));
  ::new (static_cast<void*>(n->data.vals() + idx)) V(::std::move(val));
  n->data.len = static_cast<u16>(idx + 1);
  n->edges[idx + 1] = edge;
  correct_parent_link(n, idx + 1);
}

// ----- insertion -------------------------------------------------------------------

// Inserts a pair at edge `idx` of a node that has room.
template <class K, class V>
inline void leaf_insert_fit(Leaf<K, V>* n, usize idx, K&& key, V&& val) {
  usize len = n->len;
  slice_insert(n->keys(), len, idx, ::std::move(key));
  slice_insert(n->vals(), len, idx, ::std::move(val));
  n->len = static_cast<u16>(len + 1);
}

// Inserts a pair and the edge to its right at edge `idx` of an internal node
// of height `height` that has room.
template <class K, class V>
inline void internal_insert_fit(Internal<K, V>* n, usize height, usize idx, K&& key, V&& val,
                                Leaf<K, V>* edge, usize edge_height) {
  if (NOLM_UNLIKELY(!(edge_height == height - 1))) panics::handle_edge_height_mismatch();
  usize len = n->data.len;
  slice_insert(n->data.keys(), len, idx, ::std::move(key));
  slice_insert(n->data.vals(), len, idx, ::std::move(val));
  Leaf<K, V>* e = edge;
  slice_insert(n->edges, len + 1, idx + 1, ::std::move(e));
  n->data.len = static_cast<u16>(len + 1);
  correct_childrens_parent_links(n, idx + 1, len + 1);
}

// Where a full node splits for an insertion at edge `edge_idx`: the index of
// the middle pair that moves up, and the half and index the new pair goes to.
struct SplitPoint {
  usize middle_kv_idx;
  bool insert_right;
  usize insert_idx;
};

constexpr SplitPoint splitpoint(usize edge_idx) {
  if (edge_idx < EDGE_IDX_LEFT_OF_CENTER) return {KV_IDX_CENTER - 1, false, edge_idx};
  if (edge_idx == EDGE_IDX_LEFT_OF_CENTER) return {KV_IDX_CENTER, false, edge_idx};
  if (edge_idx == EDGE_IDX_RIGHT_OF_CENTER) return {KV_IDX_CENTER, true, 0};
  return {KV_IDX_CENTER + 1, true, edge_idx - (KV_IDX_CENTER + 1 + 1)};
}

// The two halves of a split node and the pair lifted out between them. The
// pair is live in `key`/`val` until `take_key`/`take_val` move it out.
template <class K, class V>
struct SplitResult {
  Leaf<K, V>* left;
  Leaf<K, V>* right;
  usize height;  // of both halves
  RawSlot<K> key;
  RawSlot<V> val;

  K take_key() { return key.take(); }
  V take_val() { return val.take(); }
};

// Splits `n` (height `height`) around pair `kv_idx`: the pairs (and edges)
// after it move into a new node of the same kind, the pair itself is lifted
// out into `out`.
template <class K, class V>
inline void split_node(Leaf<K, V>* n, usize height, usize kv_idx, SplitResult<K, V>& out) {
  usize old_len = n->len;
  usize new_len = old_len - kv_idx - 1;
  Leaf<K, V>* right;
  if (height == 0) {
    right = new_leaf<K, V>();
  } else {
    right = as_leaf(new_internal_empty<K, V>());
  }
  right->len = static_cast<u16>(new_len);
  core::mem::relocate_at(n->keys() + kv_idx, out.key.ptr());
  core::mem::relocate_at(n->vals() + kv_idx, out.val.ptr());
  move_to_slice(n->keys() + kv_idx + 1, old_len - (kv_idx + 1), right->keys(), new_len);
  move_to_slice(n->vals() + kv_idx + 1, old_len - (kv_idx + 1), right->vals(), new_len);
  n->len = static_cast<u16>(kv_idx);
  if (height != 0) {
    Internal<K, V>* ri = as_internal(right);
    move_to_slice(as_internal(n)->edges + kv_idx + 1, old_len - kv_idx, ri->edges, new_len + 1);
    correct_all_childrens_parent_links(ri);
  }
  out.left = n;
  out.right = right;
  out.height = height;
}

// Inserts a pair at leaf edge (`leaf`, `idx`), splitting full nodes on the way
// up and growing the root when the split reaches it. Returns the position of
// the inserted pair.
template <class K, class V>
Handle<K, V> insert_recursing(Leaf<K, V>* leaf, usize idx, K&& key, V&& val, Root<K, V>& root) {
  if (leaf->len < CAPACITY) {
    leaf_insert_fit(leaf, idx, ::std::move(key), ::std::move(val));
    return {leaf, 0, idx};
  }
  SplitPoint sp = splitpoint(idx);
  SplitResult<K, V> split;
  split_node(leaf, 0, sp.middle_kv_idx, split);
  Leaf<K, V>* target = sp.insert_right ? split.right : split.left;
  leaf_insert_fit(target, sp.insert_idx, ::std::move(key), ::std::move(val));
  Handle<K, V> inserted{target, 0, sp.insert_idx};

  for (;;) {
    Internal<K, V>* parent = split.left->parent;
    if (parent == nullptr) {
      Internal<K, V>* top = root.push_internal_level();
      K k = split.take_key();
      V v = split.take_val();
      push_internal(top, root.height, ::std::move(k), ::std::move(v), split.right, split.height);
      return inserted;
    }
    // The lifted pair goes at the edge of the left half; the new right node
    // becomes the edge after it (parent_idx + 1).
    usize parent_height = split.height + 1;
    usize edge_idx = split.left->parent_idx;
    if (parent->data.len < CAPACITY) {
      K k = split.take_key();
      V v = split.take_val();
      internal_insert_fit(parent, parent_height, edge_idx, ::std::move(k), ::std::move(v),
                          split.right, split.height);
      return inserted;
    }
    sp = splitpoint(edge_idx);
    SplitResult<K, V> up;
    split_node(as_leaf(parent), parent_height, sp.middle_kv_idx, up);
    Internal<K, V>* half = as_internal(sp.insert_right ? up.right : up.left);
    {
      K k = split.take_key();
      V v = split.take_val();
      internal_insert_fit(half, parent_height, sp.insert_idx, ::std::move(k), ::std::move(v),
                          split.right, split.height);
    }
    // `split`'s slots are raw now; the pair lifted out of the parent moves
    // into them.
    split.left = up.left;
    split.right = up.right;
    split.height = up.height;
    core::mem::relocate_at(up.key.ptr(), split.key.ptr());
    core::mem::relocate_at(up.val.ptr(), split.val.ptr());
  }
}

// ----- merging and stealing ----------------------------------------------------------

// A parent's pair (`parent`, `parent_height`, `idx`) with the children on
// both sides of it, of height `parent_height - 1`.
template <class K, class V>
struct BalancingContext {
  Internal<K, V>* parent;
  usize parent_height;
  usize idx;
  Leaf<K, V>* left;
  Leaf<K, V>* right;

  usize child_height() const { return parent_height - 1; }
  bool can_merge() const { return usize(left->len) + 1 + usize(right->len) <= CAPACITY; }

  // Appends the separating pair and the right child's contents to the left
  // child; the parent loses that pair and the edge to the right child, which
  // is released. Returns the left child.
  Leaf<K, V>* do_merge() {
    usize old_parent_len = parent->data.len;
    usize old_left_len = left->len;
    usize right_len = right->len;
    usize new_left_len = old_left_len + 1 + right_len;
    if (NOLM_UNLIKELY(!(new_left_len <= CAPACITY))) panics::merge_overfills();

    left->len = static_cast<u16>(new_left_len);
    slice_remove_into(parent->data.keys(), old_parent_len, idx, left->keys() + old_left_len);
    move_to_slice(right->keys(), right_len, left->keys() + old_left_len + 1,
                  new_left_len - (old_left_len + 1));
    slice_remove_into(parent->data.vals(), old_parent_len, idx, left->vals() + old_left_len);
    move_to_slice(right->vals(), right_len, left->vals() + old_left_len + 1,
                  new_left_len - (old_left_len + 1));

    Leaf<K, V>* dropped_edge;
    slice_remove_into(parent->edges, old_parent_len + 1, idx + 1, &dropped_edge);
    for (usize i = idx + 1; i < old_parent_len; ++i) correct_parent_link(parent, i);
    parent->data.len = static_cast<u16>(old_parent_len - 1);

    if (child_height() > 0) {
      Internal<K, V>* li = as_internal(left);
      Internal<K, V>* ri = as_internal(right);
      move_to_slice(ri->edges, right_len + 1, li->edges + old_left_len + 1,
                    new_left_len - old_left_len);
      correct_childrens_parent_links(li, old_left_len + 1, new_left_len);
    }
    deallocate_node(right, child_height());
    return left;
  }

  // Merges, and returns where the left child's edge `idx` (or, with
  // `track_right`, the right child's edge `idx`) now is.
  Handle<K, V> merge_tracking_child_edge(bool track_right, usize edge_idx) {
    usize old_left_len = left->len;
    usize h = child_height();
    Leaf<K, V>* child = do_merge();
    usize new_idx = track_right ? old_left_len + 1 + edge_idx : edge_idx;
    return {child, h, new_idx};
  }

  // Merges and returns the parent.
  Leaf<K, V>* merge_tracking_parent() {
    do_merge();
    return as_leaf(parent);
  }

  // Moves `count` pairs from the left child through the parent into the
  // right child.
  void bulk_steal_left(usize count) {
    usize old_right_len = right->len;
    usize old_left_len = left->len;
    if (NOLM_UNLIKELY(!(old_right_len + count <= CAPACITY))) panics::steal_left_overfills_right();
    if (NOLM_UNLIKELY(!(old_left_len >= count))) panics::steal_left_underflows_left();
    usize new_left_len = old_left_len - count;
    usize new_right_len = old_right_len + count;
    left->len = static_cast<u16>(new_left_len);
    right->len = static_cast<u16>(new_right_len);

    // Make room in the right child.
    shift_block(right->keys() + count, right->keys(), old_right_len);
    shift_block(right->vals() + count, right->vals(), old_right_len);
    // Move the stolen pairs but the left-most one.
    move_to_slice(left->keys() + new_left_len + 1, old_left_len - (new_left_len + 1), right->keys(),
                  count - 1);
    move_to_slice(left->vals() + new_left_len + 1, old_left_len - (new_left_len + 1), right->vals(),
                  count - 1);
    // The left-most stolen pair replaces the parent's, which goes down.
    swap_through_parent(left->keys() + new_left_len, left->vals() + new_left_len,
                        right->keys() + count - 1, right->vals() + count - 1);

    if (child_height() > 0) {
      Internal<K, V>* li = as_internal(left);
      Internal<K, V>* ri = as_internal(right);
      shift_block(ri->edges + count, ri->edges, old_right_len + 1);
      move_to_slice(li->edges + new_left_len + 1, old_left_len - new_left_len, ri->edges, count);
      correct_childrens_parent_links(ri, 0, new_right_len);
    }
  }

  // Moves `count` pairs from the right child through the parent into the
  // left child.
  void bulk_steal_right(usize count) {
    usize old_left_len = left->len;
    usize old_right_len = right->len;
    if (NOLM_UNLIKELY(!(old_left_len + count <= CAPACITY))) panics::steal_right_overfills_left();
    if (NOLM_UNLIKELY(!(old_right_len >= count))) panics::steal_right_underflows_right();
    usize new_left_len = old_left_len + count;
    usize new_right_len = old_right_len - count;
    left->len = static_cast<u16>(new_left_len);
    right->len = static_cast<u16>(new_right_len);

    // The right-most stolen pair replaces the parent's, which goes down.
    swap_through_parent(right->keys() + count - 1, right->vals() + count - 1,
                        left->keys() + old_left_len, left->vals() + old_left_len);
    move_to_slice(right->keys(), count - 1, left->keys() + old_left_len + 1,
                  new_left_len - (old_left_len + 1));
    move_to_slice(right->vals(), count - 1, left->vals() + old_left_len + 1,
                  new_left_len - (old_left_len + 1));
    shift_block(right->keys(), right->keys() + count, new_right_len);
    shift_block(right->vals(), right->vals() + count, new_right_len);

    if (child_height() > 0) {
      Internal<K, V>* li = as_internal(left);
      Internal<K, V>* ri = as_internal(right);
      move_to_slice(ri->edges, count, li->edges + old_left_len + 1, new_left_len - old_left_len);
      shift_block(ri->edges, ri->edges + count, new_right_len + 1);
      correct_childrens_parent_links(li, old_left_len + 1, new_left_len);
      correct_all_childrens_parent_links(ri);
    }
  }

 private:
  // Moves the pair at (`from_k`, `from_v`) into the parent's slot `idx` and
  // the parent's pair into raw (`to_k`, `to_v`).
  void swap_through_parent(K* from_k, V* from_v, K* to_k, V* to_v) {
    K* pk = parent->data.keys() + idx;
    V* pv = parent->data.vals() + idx;
    core::mem::relocate_at(pk, to_k);
    core::mem::relocate_at(pv, to_v);
    core::mem::relocate_at(from_k, pk);
    core::mem::relocate_at(from_v, pv);
  }
};

// The sibling to balance `n` (height `height`, with a parent) with: the left
// one when there is one, else the right one.
template <class K, class V>
inline BalancingContext<K, V> choose_parent_kv(Leaf<K, V>* n, usize height, bool& is_left) {
  Internal<K, V>* parent = n->parent;
  usize pidx = n->parent_idx;
  if (pidx > 0) {
    is_left = true;
    return {parent, height + 1, pidx - 1, parent->edges[pidx - 1], n};
  }
  if (parent->data.len == 0) panics::empty_internal_node();
  is_left = false;
  return {parent, height + 1, 0, n, parent->edges[1]};
}

}  // namespace nolm::alloc::collections::btree::node
