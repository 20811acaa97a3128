// The shape of the tree after insertions that split nodes and removals that
// merge, steal and collapse, and the invariant checks of the node
// operations.
#include "alloc/src/collections/btree/node.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "alloc/collections/btree/tree_check.h"
#include "alloc/src/collections/btree/map.h"
#include "support/no_unwind.h"

namespace {

using btree_test::check_tree;
using btree_test::child;
using btree_test::node_keys;
using btree_test::root_of;
using nolm::u64;
using nolm::usize;
using nolm::alloc::collections::BTreeMap;
namespace node = nolm::alloc::collections::btree::node;

using Keys = std::vector<u64>;

BTreeMap<u64, u64> map_of(const Keys& keys) {
  BTreeMap<u64, u64> m;
  for (u64 k : keys) EXPECT_TRUE(m.insert(k, k * 100).is_none());
  return m;
}

Keys range(u64 from, u64 to) {  // [from, to]
  Keys out;
  for (u64 k = from; k <= to; ++k) out.push_back(k);
  return out;
}

// A root with one key over two leaves.
struct TwoLeaves {
  Keys root, left, right;
};

TwoLeaves shape_of(const BTreeMap<u64, u64>& m) {
  const auto& r = root_of(m);
  EXPECT_EQ(r.height, 1u);
  if (r.height != 1) return {};
  return {node_keys(r.node), node_keys(child(r.node, 0)), node_keys(child(r.node, 1))};
}

void expect_shape(const BTreeMap<u64, u64>& m, const TwoLeaves& want) {
  check_tree(m);
  TwoLeaves got = shape_of(m);
  EXPECT_EQ(got.root, want.root);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.right, want.right);
}

TEST(BTreeShape, ElevenKeysStayInOneLeaf) {
  BTreeMap<u64, u64> m = map_of(range(1, 11));
  EXPECT_EQ(root_of(m).height, 0u);
  EXPECT_EQ(node_keys(root_of(m).node), range(1, 11));
  EXPECT_EQ(check_tree(m), range(1, 11));
}

TEST(BTreeShape, TwelfthKeyInOrderSplitsAtPairSix) {
  BTreeMap<u64, u64> m = map_of(range(1, 12));
  expect_shape(m, {{7}, range(1, 6), range(8, 12)});
}

// A full leaf of 10, 20, ..., 110 gets one more key; the edge it belongs at
// chooses the middle pair and the half it lands in.
TEST(BTreeShape, SplitOfAFullLeafFollowsTheEdgeIndex) {
  struct Case {
    u64 key;
    usize edge;
    TwoLeaves want;
  };
  const Case cases[] = {
      {5, 0, {{50}, {5, 10, 20, 30, 40}, {60, 70, 80, 90, 100, 110}}},
      {45, 4, {{50}, {10, 20, 30, 40, 45}, {60, 70, 80, 90, 100, 110}}},
      {55, 5, {{60}, {10, 20, 30, 40, 50, 55}, {70, 80, 90, 100, 110}}},
      {65, 6, {{60}, {10, 20, 30, 40, 50}, {65, 70, 80, 90, 100, 110}}},
      {75, 7, {{70}, {10, 20, 30, 40, 50, 60}, {75, 80, 90, 100, 110}}},
      {120, 11, {{70}, {10, 20, 30, 40, 50, 60}, {80, 90, 100, 110, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " at edge " << c.edge);
    BTreeMap<u64, u64> m = map_of({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110});
    EXPECT_TRUE(m.insert(c.key, 1).is_none());
    expect_shape(m, c.want);
    EXPECT_EQ(*m.get(c.key), 1u);
  }
}

TEST(BTreeShape, SplitsReachingTheRootGrowTheTree) {
  BTreeMap<u64, u64> m;
  usize height = 0;
  std::vector<usize> growth;  // map sizes at which the height grew
  for (u64 k = 0; k < 2000; ++k) {
    m.insert(k, k);
    if (root_of(m).height != height) {
      height = root_of(m).height;
      growth.push_back(m.len());
    }
  }
  check_tree(m);
  // In order, every split of the last leaf leaves 6 pairs behind and starts
  // a new leaf of 5, so it recurs every 7 insertions after the first at 12.
  // The root is full after 11 splits (12 + 7 * 10 = 82 pairs); the last leaf
  // then fills to 11 and the 89th insertion splits it and the root. One
  // level up, everything happens 7 times less often: 89 + 77 * 7 = 628.
  EXPECT_EQ(growth, (std::vector<usize>{12, 89, 628}));
  EXPECT_EQ(height, 3u);
}

TEST(BTreeShape, RemovalMergesWithAnUnderfullLeftSiblingOfSix) {
  BTreeMap<u64, u64> m = map_of(range(1, 12));  // [7] / 1..6 / 8..12
  EXPECT_EQ(*m.remove(u64(12)), 1200u);         // 6 + 1 + 4 pairs fit in one leaf
  EXPECT_EQ(root_of(m).height, 0u);
  EXPECT_EQ(node_keys(root_of(m).node), range(1, 11));
  check_tree(m);
}

TEST(BTreeShape, RemovalStealsFromALeftSiblingOfSeven) {
  BTreeMap<u64, u64> m = map_of(range(1, 12));
  m.insert(0, 0);  // [7] / 0..6 / 8..12
  EXPECT_EQ(*m.remove(u64(12)), 1200u);
  expect_shape(m, {{6}, range(0, 5), range(7, 11)});
}

TEST(BTreeShape, RemovalStealsFromTheRightSiblingOfTheFirstLeaf) {
  BTreeMap<u64, u64> m = map_of(range(1, 14));  // [7] / 1..6 / 8..14
  m.remove(u64(1));
  m.remove(u64(2));  // the first leaf has no left sibling; 4 + 1 + 7 > 11
  expect_shape(m, {{8}, range(3, 7), range(9, 14)});
}

TEST(BTreeShape, MergingTheOnlyTwoLeavesCollapsesTheRoot) {
  BTreeMap<u64, u64> m = map_of(range(1, 12));
  m.remove(u64(1));
  expect_shape(m, {{7}, range(2, 6), range(8, 12)});  // 5 and 5
  EXPECT_EQ(*m.remove(u64(8)), 800u);
  EXPECT_EQ(root_of(m).height, 0u);
  EXPECT_EQ(node_keys(root_of(m).node), (Keys{2, 3, 4, 5, 6, 7, 9, 10, 11, 12}));
  check_tree(m);
}

TEST(BTreeShape, RemovingAnInternalPairTakesItsPredecessor) {
  BTreeMap<u64, u64> m = map_of(range(1, 12));
  EXPECT_EQ(*m.remove(u64(7)), 700u);
  expect_shape(m, {{6}, range(1, 5), range(8, 12)});
  EXPECT_TRUE(m.get(u64(7)).is_none());
}

TEST(BTreeShape, FourLevelTreeShrinksBackToALeaf) {
  BTreeMap<u64, u64> m = map_of(range(0, 999));
  ASSERT_EQ(root_of(m).height, 3u);
  for (u64 k = 0; k < 995; ++k) {
    ASSERT_EQ(*m.remove(k), k * 100);
    if (k % 50 == 0) check_tree(m);
  }
  EXPECT_EQ(root_of(m).height, 0u);
  EXPECT_EQ(check_tree(m), range(995, 999));
}

// The node operations check what their callers must guarantee. The tree is
// damaged on purpose inside the dying child process only.
TEST(BTreeNodeDeathTest, InvariantChecksPanicWithTheirText) {
  using Ctx = node::BalancingContext<u64, u64>;
  struct Case {
    const char* message;
    std::function<void(BTreeMap<u64, u64>&)> damage;
  };
  auto two_leaves = [](BTreeMap<u64, u64>& m) {  // [7] / 1..6 / 8..14
    auto& r = nolm::alloc::collections::btree::internal::MapAccess::root_mut(m);
    auto* top = node::as_internal(r.node);
    return Ctx{top, 1, 0, top->edges[0], top->edges[1]};
  };
  const Case cases[] = {
      {"assertion failed: old_right_len \\+ count <= CAPACITY",
       [&](auto& m) { two_leaves(m).bulk_steal_left(5); }},
      {"assertion failed: old_left_len >= count",
       [&](auto& m) {
         Ctx c = two_leaves(m);
         c.left->len = 1;
         c.bulk_steal_left(2);
       }},
      {"assertion failed: old_left_len \\+ count <= CAPACITY",
       [&](auto& m) { two_leaves(m).bulk_steal_right(6); }},
      {"assertion failed: old_right_len >= count",
       [&](auto& m) {
         Ctx c = two_leaves(m);
         c.right->len = 1;
         c.bulk_steal_right(2);
       }},
      {"assertion failed: new_left_len <= CAPACITY", [&](auto& m) { two_leaves(m).do_merge(); }},
      {"internal error: entered unreachable code: empty internal node",
       [&](auto& m) {
         Ctx c = two_leaves(m);
         c.parent->data.len = 0;
         bool is_left;
         node::choose_parent_kv(c.left, 0, is_left);
       }},
      {"assertion failed: self.height > 0",
       [&](auto& m) {
         auto& r = nolm::alloc::collections::btree::internal::MapAccess::root_mut(m);
         r.pop_internal_level();  // now a leaf root
         r.pop_internal_level();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The damaged map is never dropped: a panic unwinding through its owner
    // would walk the broken tree.
    EXPECT_EXIT(nolm_test::without_unwinding([&] {
                  auto* m = new BTreeMap<u64, u64>(map_of(range(1, 14)));
                  c.damage(*m);
                }),
                testing::KilledBySignal(SIGABRT),
                std::string("panicked at [^\n]*:\n") + c.message + "\n");
  }
}

}  // namespace
