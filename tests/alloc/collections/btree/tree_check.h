// Test helpers for the ordered map: a read-only view of its tree and a
// checker of every structural invariant.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc/src/collections/btree/map.h"

namespace btree_test {

namespace btree = nolm::alloc::collections::btree;
using nolm::u64;
using nolm::usize;

template <class K, class V>
const btree::node::Root<K, V>& root_of(const btree::map::BTreeMap<K, V>& m) {
  return btree::internal::MapAccess::root(m);
}

template <class K, class V>
std::vector<K> node_keys(const btree::node::Leaf<K, V>* n) {
  return std::vector<K>(n->keys(), n->keys() + n->len);
}

template <class K, class V>
const btree::node::Leaf<K, V>* child(const btree::node::Leaf<K, V>* n, usize i) {
  return btree::node::as_internal(n)->edges[i];
}

// Walks the subtree of `n` (height `height`), checking parent links,
// parent_idx, fill and key order; appends the keys in order to `out`.
// Nodes at height 0 are read as leaves, so a leaf at another depth shows up
// as a broken parent link or a wrong pair count.
template <class K, class V>
void check_node(const btree::node::Leaf<K, V>* n, usize height, bool is_root, std::vector<K>& out,
                std::string& error) {
  using btree::node::CAPACITY;
  using btree::node::MIN_LEN;
  if (!error.empty()) return;
  if (n->len > CAPACITY) error = "node over capacity";
  if (!is_root && n->len < MIN_LEN) error = "non-root node below minimum fill";
  if (is_root && height > 0 && n->len == 0) error = "internal root without pairs";
  if (!error.empty()) return;
  for (usize i = 0; i < n->len; ++i) {
    if (height > 0) {
      const auto* c = child(n, i);
      if (c->parent != btree::node::as_internal(n) || c->parent_idx != i) {
        error = "broken parent link";
        return;
      }
      check_node(c, height - 1, false, out, error);
    }
    if (!out.empty() && !(out.back() < n->keys()[i])) {
      error = "keys out of order";
      return;
    }
    out.push_back(n->keys()[i]);
  }
  if (height > 0) {
    const auto* c = child(n, n->len);
    if (c->parent != btree::node::as_internal(n) || c->parent_idx != n->len) {
      error = "broken parent link";
      return;
    }
    check_node(c, height - 1, false, out, error);
  }
}

// Every invariant of the map's tree; returns the keys in order.
template <class K, class V>
std::vector<K> check_tree(const btree::map::BTreeMap<K, V>& m) {
  const auto& root = root_of(m);
  std::vector<K> keys;
  if (root.node == nullptr) {
    EXPECT_EQ(m.len(), 0u);
    EXPECT_EQ(root.height, 0u);
    return keys;
  }
  EXPECT_EQ(root.node->parent, nullptr) << "root with a parent";
  std::string error;
  check_node(root.node, root.height, true, keys, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(keys.size(), m.len());
  return keys;
}

}  // namespace btree_test
