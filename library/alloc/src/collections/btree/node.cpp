// The out-of-line failures of the B-tree's invariant checks, and the text of
// `UnorderedKeyError`.
#include "alloc/src/collections/btree/node.h"

#include "alloc/src/collections/btree/map.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panicking.h"

namespace nolm::alloc::collections::btree::node::panics {

using core::panicking::panic;

// A child must sit exactly one level below its parent: descents such as `first_leaf` count levels
// down from the root's height, so a subtree of another height would end them at the wrong level.
void edge_height_mismatch(const Location& loc) {
  panic("assertion failed: edge.height == self.height - 1", loc);
}
void handle_edge_height_mismatch(const Location& loc) {
  panic("assertion failed: edge.height == self.node.height - 1", loc);
}
// Height 0 is a leaf, which has no child edges to follow.
void height_not_positive(const Location& loc) {
  panic("assertion failed: self.height > 0", loc);
}
void slice_len_mismatch(const Location& loc) {
  panic("assertion failed: src.len() == dst.len()", loc);
}
// With the capacity of eleven, a right node of 8 pairs can take 3 more; a count of 4 would make
// 12.
void steal_left_overfills_right(const Location& loc) {
  panic("assertion failed: old_right_len + count <= CAPACITY", loc);
}
// The left node cannot give more pairs than it holds: with 2 pairs, a count of 3 fails.
void steal_left_underflows_left(const Location& loc) {
  panic("assertion failed: old_left_len >= count", loc);
}
void steal_right_overfills_left(const Location& loc) {
  panic("assertion failed: old_left_len + count <= CAPACITY", loc);
}
void steal_right_underflows_right(const Location& loc) {
  panic("assertion failed: old_right_len >= count", loc);
}
// A merge also takes in the parent's separating pair, so 5 + 1 + 5 = 11 just fits.
void merge_overfills(const Location& loc) {
  panic("assertion failed: new_left_len <= CAPACITY", loc);
}
void empty_internal_node(const Location& loc) {
  panic("internal error: entered unreachable code: empty internal node", loc);
}

}  // namespace nolm::alloc::collections::btree::node::panics

namespace nolm::core::fmt {

Result Display<alloc::collections::btree::map::UnorderedKeyError>::fmt(
    const alloc::collections::btree::map::UnorderedKeyError&, Formatter& f) {
  // `pad` applies the formatter's width and precision, unlike the plain `write_str` below.
  return f.pad("key is not properly ordered relative to neighbors");
}

Result Debug<alloc::collections::btree::map::UnorderedKeyError>::fmt(
    const alloc::collections::btree::map::UnorderedKeyError&, Formatter& f) {
  return f.write_str("UnorderedKeyError");
}

}  // namespace nolm::core::fmt
