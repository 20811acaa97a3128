// `BTreeMap<K, V>`: the ordered map.
//
// Pairs are kept sorted by key (see search.h for the key order) in a B-tree
// of nodes holding up to eleven pairs each (node.h). Lookup, insertion and
// removal walk one root-to-leaf path: O(log n) node visits, each a short
// linear scan over contiguous keys. Iteration in either direction visits
// the pairs in key order without allocating.
//
//   BTreeMap<String, u64> m;
//   m.insert(String::from("b"), 2);
//   m.entry(String::from("a")).or_insert(0) += 1;
//   if (auto v = m.get(Str("a"))) use(*v);
//   for (auto [key, value] : m) ...            // ascending
//   for (auto [key, value] : m.iter().rev()) ...  // descending
//
// Lookups accept any key type that compares with the stored one (`Str`
// against `String`). Inserting an existing key replaces the value, returns
// the old one and drops the new key; the stored key stays.
//
// The map owns its pairs: dropping it, or consuming it with `into_iter`,
// releases every node. References returned by lookups and iterators are
// valid until the map is next modified.
//
// Layout: the root pointer (null for an empty map), the root's height (0
// when the root is a leaf) and the number of pairs.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/collections/btree/navigate.h"
#include "alloc/src/collections/btree/node.h"
#include "alloc/src/collections/btree/remove.h"
#include "alloc/src/collections/btree/search.h"
#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::collections::btree {
namespace internal {
struct MapAccess;
}

namespace map {

template <class K, class V>
class BTreeMap;

// A pair seen through a map: the key and the value by reference. `V` is
// `const` for shared access. Destructures: `auto [k, v] = item;`.
template <class K, class V>
struct Item {
  const K& key;
  V& value;
};

// Why a pair could not be put at the end of the map: its key is not above
// every key in it.
struct UnorderedKeyError {
  friend constexpr bool operator==(UnorderedKeyError, UnorderedKeyError) { return true; }
};

// The end of any of the map's iteration ranges.
struct IterEnd {};

// A range-for position over pairs in key order (or reverse order with
// `Back`). It walks one run of pairs at a time: the pairs of a leaf it has
// not yet visited, or the single pair of an internal node between two
// leaves. Within a run a step is an increment and a compare; `refill` finds
// the next run, out of line. `rest_` counts the pairs after the current run,
// so the walk ends when a run ends with nothing after it.
template <class K, class V, bool Back>
class Cursor {
 public:
  using Edge = navigate::LeafEdge<K, ::std::remove_const_t<V>>;
  using Leaf = node::Leaf<K, ::std::remove_const_t<V>>;

  Cursor(Edge pos, usize remaining)
      : node_(pos.node), pos_(pos.idx), stop_(pos.idx), rest_(remaining) {
    if (rest_ != 0) refill();
  }
  Item<K, V> operator*() const {
    // Backwards, `pos_` is the edge right of the current pair.
    const usize i = Back ? pos_ - 1 : pos_;
    return {node_->keys()[i], node_->vals()[i]};
  }
  Cursor& operator++() {
    if constexpr (Back) {
      --pos_;
    } else {
      ++pos_;
    }
    if (pos_ == stop_ && rest_ != 0) refill();
    return *this;
  }
  friend bool operator==(const Cursor& c, IterEnd) { return c.pos_ == c.stop_; }
  friend bool operator!=(const Cursor& c, IterEnd) { return c.pos_ != c.stop_; }

 private:
  // At the end of a run with pairs left: moves to the next run. The position
  // is edge `pos_` of `node_`, at height `height_`.
  [[gnu::noinline]] void refill() {
    Leaf* n = node_;
    usize idx = pos_;
    usize height = height_;
    if constexpr (Back) {
      if (height != 0) {
        // Past an internal pair: the rest of the walk starts at the end of
        // the last leaf left of it.
        n = navigate::last_leaf(node::as_internal(n)->edges[idx], height - 1);
        navigate::prefetch_ahead<true>(n);
        idx = n->len;
        height = 0;
      }
      while (idx == 0) {
        idx = n->parent_idx;
        n = node::as_leaf(n->parent);
        ++height;
      }
      const usize run = height == 0 ? (idx < rest_ ? idx : rest_) : 1;
      stop_ = idx - run;
      rest_ -= run;
    } else {
      if (height != 0) {
        // Past an internal pair: on to the first leaf right of it.
        n = navigate::first_leaf(node::as_internal(n)->edges[idx], height - 1);
        navigate::prefetch_ahead<false>(n);
        idx = 0;
        height = 0;
      }
      while (idx >= n->len) {
        idx = n->parent_idx;
        n = node::as_leaf(n->parent);
        ++height;
      }
      const usize avail = usize(n->len) - idx;
      const usize run = height == 0 ? (avail < rest_ ? avail : rest_) : 1;
      stop_ = idx + run;
      rest_ -= run;
    }
    node_ = n;
    pos_ = idx;
    height_ = height;
  }

  Leaf* node_;
  // The current pair's slot (backwards: the edge after it) and where the
  // run ends.
  usize pos_;
  usize stop_;
  usize rest_;
  usize height_ = 0;
};

// A double-ended walk over the pairs of a map: `next` from the smallest key
// up, `next_back` from the largest down, `length` pairs in all between the
// two ends. `V` is `const V` for `Iter`, `V` for `IterMut`.
template <class K, class V>
class RawIter {
 public:
  using MutV = ::std::remove_const_t<V>;
  using Edge = navigate::LeafEdge<K, MutV>;

  RawIter() = default;
  RawIter(node::Leaf<K, MutV>* root, usize height, usize length) : length_(length) {
    if (root != nullptr) {
      front_ = navigate::first_leaf_edge(root, height);
      back_ = navigate::last_leaf_edge(root, height);
    }
  }

  Option<Item<K, V>> next() {
    if (length_ == 0) return None;
    --length_;
    usize i;
    node::Leaf<K, MutV>* n = navigate::next_kv_unchecked(front_, i);
    return Item<K, V>{n->keys()[i], n->vals()[i]};
  }
  Option<Item<K, V>> next_back() {
    if (length_ == 0) return None;
    --length_;
    usize i;
    node::Leaf<K, MutV>* n = navigate::next_back_kv_unchecked(back_, i);
    return Item<K, V>{n->keys()[i], n->vals()[i]};
  }
  // The number of pairs not yet visited.
  usize len() const { return length_; }
  bool is_empty() const { return length_ == 0; }

  // Range-for over the pairs not yet visited, in key order.
  Cursor<K, V, false> begin() const { return {front_, length_}; }
  IterEnd end() const { return {}; }

  // The same pairs in descending key order.
  class Rev {
   public:
    explicit Rev(const RawIter& it) : it_(it) {}
    Cursor<K, V, true> begin() const { return {it_.back_, it_.length_}; }
    IterEnd end() const { return {}; }
    Option<Item<K, V>> next() { return it_.next_back(); }

   private:
    RawIter it_;
  };
  Rev rev() const { return Rev(*this); }

 private:
  Edge front_;
  Edge back_;
  usize length_ = 0;
};

template <class K, class V>
using Iter = RawIter<K, const V>;
template <class K, class V>
using IterMut = RawIter<K, V>;

// Consumes a map: yields its pairs by value in key order (or from the back),
// releasing every node once the walk has left it. Dropping the iterator
// drops the pairs not taken and releases the remaining nodes.
template <class K, class V>
class IntoIter {
 public:
  using Edge = navigate::LeafEdge<K, V>;
  using Leaf = node::Leaf<K, V>;

  IntoIter() = default;
  IntoIter(IntoIter&& o) noexcept : front_(o.front_), back_(o.back_), length_(o.length_) {
    o.front_ = {};
    o.back_ = {};
    o.length_ = 0;
  }
  IntoIter& operator=(IntoIter&& o) noexcept {
    if (this != &o) {
      drop_remaining();
      front_ = o.front_;
      back_ = o.back_;
      length_ = o.length_;
      o.front_ = {};
      o.back_ = {};
      o.length_ = 0;
    }
    return *this;
  }
  IntoIter(const IntoIter&) = delete;
  IntoIter& operator=(const IntoIter&) = delete;
  ~IntoIter() { drop_remaining(); }

  // The node and index of the next pair, which the caller moves out; null
  // once the pairs are exhausted, when every remaining node is released.
  Leaf* dying_next(usize& idx) {
    if (length_ == 0) {
      release_end();
      return nullptr;
    }
    --length_;
    return navigate::deallocating_next_unchecked(front_, idx);
  }
  Leaf* dying_next_back(usize& idx) {
    if (length_ == 0) {
      release_end();
      return nullptr;
    }
    --length_;
    return navigate::deallocating_next_back_unchecked(back_, idx);
  }

  Option<::std::pair<K, V>> next() {
    usize i;
    Leaf* n = dying_next(i);
    if (n == nullptr) return None;
    return take(n, i);
  }
  Option<::std::pair<K, V>> next_back() {
    usize i;
    Leaf* n = dying_next_back(i);
    if (n == nullptr) return None;
    return take(n, i);
  }
  usize len() const { return length_; }

  // Range-for that moves the pairs out: `for (auto& [k, v] : map.into_iter())`.
  class Cursor {
   public:
    explicit Cursor(IntoIter* it) : it_(it), cur_(it->next()) {}
    ::std::pair<K, V>& operator*() { return *cur_; }
    Cursor& operator++() {
      cur_ = it_->next();
      return *this;
    }
    friend bool operator!=(const Cursor& c, IterEnd) { return c.cur_.is_some(); }
    friend bool operator==(const Cursor& c, IterEnd) { return c.cur_.is_none(); }

   private:
    IntoIter* it_;
    Option<::std::pair<K, V>> cur_;
  };
  Cursor begin() { return Cursor(this); }
  IterEnd end() const { return {}; }

 private:
  friend class BTreeMap<K, V>;
  IntoIter(Leaf* root, usize height, usize length) : length_(length) {
    if (root != nullptr) {
      front_ = navigate::first_leaf_edge(root, height);
      back_ = navigate::last_leaf_edge(root, height);
    }
  }

  static ::std::pair<K, V> take(Leaf* n, usize i) {
    ::std::pair<K, V> out(::std::move(n->keys()[i]), ::std::move(n->vals()[i]));
    n->keys()[i].~K();
    n->vals()[i].~V();
    return out;
  }

  void release_end() {
    if (front_.node != nullptr) navigate::deallocating_end(front_);
    front_ = {};
    back_ = {};
  }

  void drop_remaining() {
    usize i;
    while (Leaf* n = dying_next(i)) {
      if constexpr (!::std::is_trivially_destructible_v<K>) n->keys()[i].~K();
      if constexpr (!::std::is_trivially_destructible_v<V>) n->vals()[i].~V();
    }
  }

  Edge front_;
  Edge back_;
  usize length_ = 0;
};

// A pair of the map, found by `entry`. Valid until the map is next modified.
template <class K, class V>
class OccupiedEntry {
 public:
  const K& key() const { return handle_.node->keys()[handle_.idx]; }
  const V& get() const { return handle_.node->vals()[handle_.idx]; }
  V& get_mut() { return handle_.node->vals()[handle_.idx]; }
  // The value, borrowed for as long as the map.
  V& into_mut() && { return handle_.node->vals()[handle_.idx]; }
  // Replaces the value and returns the old one.
  V insert(V value) {
    V& slot = get_mut();
    V old(::std::move(slot));
    slot = ::std::move(value);
    return old;
  }
  // Takes the pair out of the map.
  ::std::pair<K, V> remove_entry() &&;
  V remove() && { return ::std::move(*this).remove_entry().second; }

 private:
  friend class BTreeMap<K, V>;
  template <class, class>
  friend class VacantEntry;
  template <class, class>
  friend class Entry;
  OccupiedEntry() = default;
  OccupiedEntry(node::Handle<K, V> h, BTreeMap<K, V>* map) : handle_(h), map_(map) {}

  node::Handle<K, V> handle_{};
  BTreeMap<K, V>* map_ = nullptr;
};

// The place for a key that is not in the map: the key and the leaf edge
// where it belongs (none when the map has no root yet).
template <class K, class V>
class VacantEntry {
 public:
  const K& key() const { return key_; }
  K into_key() && { return ::std::move(key_); }
  // Inserts the pair and returns its entry.
  OccupiedEntry<K, V> insert_entry(V value) &&;
  V& insert(V value) && { return ::std::move(*this).insert_entry(::std::move(value)).into_mut(); }

  VacantEntry(VacantEntry&&) = default;

 private:
  friend class BTreeMap<K, V>;
  VacantEntry(K&& key, node::Handle<K, V> h, BTreeMap<K, V>* map)
      : key_(::std::move(key)), handle_(h), map_(map) {}

  K key_;
  node::Handle<K, V> handle_;
  BTreeMap<K, V>* map_;
};

// The result of `entry`: occupied or vacant.
template <class K, class V>
class Entry {
 public:
  bool is_occupied() const { return vacant_.is_none(); }
  bool is_vacant() const { return vacant_.is_some(); }
  const K& key() const { return is_occupied() ? occupied_.key() : vacant_->key(); }

  // Precondition: is_occupied() / is_vacant().
  OccupiedEntry<K, V> into_occupied() && { return occupied_; }
  VacantEntry<K, V> into_vacant() && { return ::std::move(*vacant_); }

  // The value, inserting `value` first when the key is absent.
  V& or_insert(V value) && {
    if (is_occupied()) return ::std::move(occupied_).into_mut();
    return ::std::move(*vacant_).insert(::std::move(value));
  }
  template <class F>
  V& or_insert_with(F&& make) && {
    if (is_occupied()) return ::std::move(occupied_).into_mut();
    return ::std::move(*vacant_).insert(make());
  }
  V& or_default() && requires ::std::is_default_constructible_v<V> {
    return ::std::move(*this).or_insert_with([] { return V(); });
  }

 private:
  friend class BTreeMap<K, V>;
  explicit Entry(OccupiedEntry<K, V> o) : occupied_(o) {}
  explicit Entry(VacantEntry<K, V>&& v) : vacant_(::std::move(v)) {}

  Option<VacantEntry<K, V>> vacant_;
  OccupiedEntry<K, V> occupied_;
};

template <class K, class V>
class BTreeMap {
 public:
  using key_type = K;
  using mapped_type = V;

  constexpr BTreeMap() = default;
  BTreeMap(BTreeMap&& o) noexcept : root_(o.root_), length_(o.length_) {
    o.root_ = {};
    o.length_ = 0;
  }
  BTreeMap& operator=(BTreeMap&& o) noexcept {
    if (this != &o) {
      clear();
      root_ = o.root_;
      length_ = o.length_;
      o.root_ = {};
      o.length_ = 0;
    }
    return *this;
  }
  BTreeMap(const BTreeMap&) = delete;
  BTreeMap& operator=(const BTreeMap&) = delete;
  ~BTreeMap() { IntoIter<K, V> drop(root_.node, root_.height, length_); }

  usize len() const { return length_; }
  bool is_empty() const { return length_ == 0; }

  // Drops every pair and releases every node.
  void clear() {
    IntoIter<K, V> drop(root_.node, root_.height, length_);
    root_ = {};
    length_ = 0;
  }

  template <class Q>
  requires KeyComparable<Q, K> Option<const V&> get(const Q& key)
  const {
    node::Handle<K, V> h;
    if (!find(key, h)) return None;
    return h.node->vals()[h.idx];
  }
  template <class Q>
  requires KeyComparable<Q, K> Option<V&> get_mut(const Q& key) {
    node::Handle<K, V> h;
    if (!find(key, h)) return None;
    return h.node->vals()[h.idx];
  }
  template <class Q>
  requires KeyComparable<Q, K> Option<Item<K, const V>> get_key_value(const Q& key)
  const {
    node::Handle<K, V> h;
    if (!find(key, h)) return None;
    return Item<K, const V>{h.node->keys()[h.idx], h.node->vals()[h.idx]};
  }
  template <class Q>
  requires KeyComparable<Q, K>
  bool contains_key(const Q& key) const {
    node::Handle<K, V> h;
    return find(key, h);
  }

  // The entry of `key`: occupied when the key is present, else vacant.
  Entry<K, V> entry(K key) {
    if (root_.node == nullptr) {
      return Entry<K, V>(VacantEntry<K, V>(::std::move(key), node::Handle<K, V>{}, this));
    }
    auto r = search::search_tree(root_.node, root_.height, key);
    if (r.found) return Entry<K, V>(OccupiedEntry<K, V>(r.handle, this));
    return Entry<K, V>(VacantEntry<K, V>(::std::move(key), r.handle, this));
  }

  // Inserts the pair. When the key is present, the value is replaced and the
  // old one returned; the stored key is kept and `key` dropped.
  Option<V> insert(K key, V value) {
    if (root_.node != nullptr) {
      auto r = search::search_tree(root_.node, root_.height, key);
      if (r.found) {
        V& slot = r.handle.node->vals()[r.handle.idx];
        Option<V> old(::std::move(slot));
        slot = ::std::move(value);
        return old;
      }
      node::insert_recursing(r.handle.node, r.handle.idx, ::std::move(key), ::std::move(value),
                             root_);
      ++length_;
      return None;
    }
    insert_into_empty(::std::move(key), ::std::move(value));
    return None;
  }

  // Appends a pair whose key is above every key in the map, without a
  // search; otherwise drops both and returns the error.
  Result<Unit, UnorderedKeyError> insert_after_last(K key, V value) {
    if (root_.node == nullptr) {
      insert_into_empty(::std::move(key), ::std::move(value));
      return Ok();
    }
    auto end = navigate::last_leaf_edge(root_.node, root_.height);
    if (length_ != 0) {
      auto back = end;
      usize i;
      node::Leaf<K, V>* n = navigate::next_back_kv_unchecked(back, i);
      if (compare_keys(key, n->keys()[i]) <= 0) return Err(UnorderedKeyError{});
    }
    node::insert_recursing(end.node, end.idx, ::std::move(key), ::std::move(value), root_);
    ++length_;
    return Ok();
  }

  template <class Q>
  requires KeyComparable<Q, K> Option<V> remove(const Q& key) {
    auto kv = remove_entry(key);
    if (kv.is_none()) return None;
    return ::std::move((*kv).second);
  }
  template <class Q>
  requires KeyComparable<Q, K> Option<::std::pair<K, V>> remove_entry(const Q& key) {
    node::Handle<K, V> h;
    if (!find(key, h)) return None;
    return remove_at(h);
  }

  Option<Item<K, const V>> first_key_value() const { return iter().next(); }
  Option<Item<K, const V>> last_key_value() const { return iter().next_back(); }
  Option<::std::pair<K, V>> pop_first() {
    if (length_ == 0) return None;
    return remove_at({navigate::first_leaf(root_.node, root_.height), 0, 0});
  }
  Option<::std::pair<K, V>> pop_last() {
    if (length_ == 0) return None;
    node::Leaf<K, V>* n = navigate::last_leaf(root_.node, root_.height);
    return remove_at({n, 0, usize(n->len) - 1});
  }

  Iter<K, V> iter() const { return Iter<K, V>(root_.node, root_.height, length_); }
  IterMut<K, V> iter_mut() { return IterMut<K, V>(root_.node, root_.height, length_); }
  // Moves the pairs out; the map is left empty.
  IntoIter<K, V> into_iter() && {
    IntoIter<K, V> it(root_.node, root_.height, length_);
    root_ = {};
    length_ = 0;
    return it;
  }

  // Range-for in key order.
  Cursor<K, const V, false> begin() const { return iter().begin(); }
  Cursor<K, V, false> begin() { return iter_mut().begin(); }
  IterEnd end() const { return {}; }

 private:
  friend class VacantEntry<K, V>;
  friend class OccupiedEntry<K, V>;
  friend struct internal::MapAccess;

  template <class Q>
  bool find(const Q& key, node::Handle<K, V>& out) const {
    if (root_.node == nullptr) return false;
    auto r = search::search_tree(root_.node, root_.height, key);
    out = r.handle;
    return r.found;
  }

  node::Handle<K, V> insert_into_empty(K&& key, V&& value) {
    node::Leaf<K, V>* leaf = node::new_leaf<K, V>();
    root_ = {leaf, 0};
    node::leaf_insert_fit(leaf, 0, ::std::move(key), ::std::move(value));
    length_ = 1;
    return {leaf, 0, 0};
  }

  ::std::pair<K, V> remove_at(node::Handle<K, V> h) {
    node::RawSlot<K> k;
    node::RawSlot<V> v;
    remove::remove_kv_tracking(h, root_, k.ptr(), v.ptr());
    --length_;
    ::std::pair<K, V> out(::std::move(*k.ptr()), ::std::move(*v.ptr()));
    k.ptr()->~K();
    v.ptr()->~V();
    return out;
  }

  node::Root<K, V> root_;
  usize length_ = 0;
};

static_assert(sizeof(BTreeMap<u64, u64>) == 24);

template <class K, class V>
::std::pair<K, V> OccupiedEntry<K, V>::remove_entry() && {
  return map_->remove_at(handle_);
}

template <class K, class V>
OccupiedEntry<K, V> VacantEntry<K, V>::insert_entry(V value) && {
  if (handle_.node == nullptr) {
    return OccupiedEntry<K, V>(map_->insert_into_empty(::std::move(key_), ::std::move(value)),
                               map_);
  }
  node::Handle<K, V> h = node::insert_recursing(handle_.node, handle_.idx, ::std::move(key_),
                                                ::std::move(value), map_->root_);
  ++map_->length_;
  return OccupiedEntry<K, V>(h, map_);
}

}  // namespace map

namespace internal {

// Read access to a map's tree, for tests that check its shape.
struct MapAccess {
  template <class K, class V>
  static const node::Root<K, V>& root(const map::BTreeMap<K, V>& m) {
    return m.root_;
  }
  template <class K, class V>
  static node::Root<K, V>& root_mut(map::BTreeMap<K, V>& m) {
    return m.root_;
  }
};

}  // namespace internal
}  // namespace nolm::alloc::collections::btree

namespace nolm::alloc::collections {
namespace btree_map = btree::map;
using btree::map::BTreeMap;
using btree::map::UnorderedKeyError;
}  // namespace nolm::alloc::collections

namespace nolm::core::fmt {

template <class K, class V>
struct Debug<alloc::collections::btree::map::BTreeMap<K, V>> {
  static Result fmt(const alloc::collections::btree::map::BTreeMap<K, V>& m, Formatter& f) {
    return f.debug_map().entries(m.iter()).finish();
  }
};

// "key is not properly ordered relative to neighbors".
template <>
struct Display<alloc::collections::btree::map::UnorderedKeyError> {
  NOLM_API static Result fmt(const alloc::collections::btree::map::UnorderedKeyError&,
                             Formatter& f);
};
// `UnorderedKeyError`.
template <>
struct Debug<alloc::collections::btree::map::UnorderedKeyError> {
  NOLM_API static Result fmt(const alloc::collections::btree::map::UnorderedKeyError&,
                             Formatter& f);
};

}  // namespace nolm::core::fmt

// The map holds its root through a pointer; no node points back at the map.
template <class K, class V>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::collections::btree::map::BTreeMap<K, V>>
    : ::std::true_type {};
