// `BTreeSet<T>`: the ordered set, a `BTreeMap` whose values are empty.
//
//   BTreeSet<u64> s = {5, 1, 3};
//   s.insert(4);                          // true: newly added
//   for (const u64& x : s) ...            // 1 3 4 5
//   for (const u64& x : s.range(2, 5))    // 3 4
//   for (const u64& x : s.union_(t))      // merged, each once, ascending
//
// Values are kept in the map's key order (search.h), and lookups accept any
// type that compares with the stored one (`Str` in a set of `String`). The
// set operations walk both sets side by side and yield values lazily, in
// ascending order; they borrow the sets, which must not change meanwhile.
// Debug: `{a, b}` in ascending order.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "alloc/src/collections/btree/map.h"
#include "alloc/src/collections/btree/navigate.h"
#include "alloc/src/collections/btree/node.h"
#include "alloc/src/collections/btree/search.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::alloc::collections::btree::set {

// The value stored beside each element.
struct SetValue {};

struct IterEnd {};

// Range-for over anything with `Option<const T&> next()`.
template <class It, class T>
class NextCursor {
 public:
  explicit NextCursor(It it) : it_(::std::move(it)), cur_(it_.next()) {}
  const T& operator*() const { return *cur_; }
  NextCursor& operator++() {
    cur_ = it_.next();
    return *this;
  }
  friend bool operator!=(const NextCursor& c, IterEnd) { return c.cur_.is_some(); }
  friend bool operator==(const NextCursor& c, IterEnd) { return c.cur_.is_none(); }

 private:
  It it_;
  Option<const T&> cur_;
};

// The elements in ascending order (`next`) or from the top (`next_back`).
template <class T>
class Iter {
 public:
  explicit Iter(map::Iter<T, SetValue> it) : it_(it) {}
  Option<const T&> next() {
    auto item = it_.next();
    if (item.is_none()) return None;
    return Option<const T&>((*item).key);
  }
  Option<const T&> next_back() {
    auto item = it_.next_back();
    if (item.is_none()) return None;
    return Option<const T&>((*item).key);
  }
  usize len() const { return it_.len(); }
  NextCursor<Iter, T> begin() const { return NextCursor<Iter, T>(*this); }
  IterEnd end() const { return {}; }

  class Rev {
   public:
    explicit Rev(Iter it) : it_(it) {}
    Option<const T&> next() { return it_.next_back(); }
    NextCursor<Rev, T> begin() const { return NextCursor<Rev, T>(*this); }
    IterEnd end() const { return {}; }

   private:
    Iter it_;
  };
  Rev rev() const { return Rev(*this); }

 private:
  map::Iter<T, SetValue> it_;
};

// The elements from a lower bound (inclusive) up to an optional upper
// bound, ascending.
template <class T, class Q>
class Range {
  using Leaf = node::Leaf<T, SetValue>;
  using Edge = navigate::LeafEdge<T, SetValue>;

 public:
  Option<const T&> next() {
    if (done_) return None;
    usize i;
    Leaf* n = navigate::next_kv_unchecked(front_, i);
    const T& v = n->keys()[i];
    if (n == last_ && i + 1 == usize(n->len)) done_ = true;  // the set's largest
    if (hi_.is_some()) {
      const int c = compare_keys(v, *hi_);
      if (c > 0 || (c == 0 && !inclusive_)) {
        done_ = true;
        return None;
      }
    }
    return Option<const T&>(v);
  }
  NextCursor<Range, T> begin() const { return NextCursor<Range, T>(*this); }
  IterEnd end() const { return {}; }

  // Elements from `lo`: the leaf edge just before the first element not
  // below it (descending always towards that edge, also past an equal key).
  template <class L>
  static Range make(const node::Root<T, SetValue>& root, usize len, const L& lo, const Q* hi,
                    bool inclusive) {
    Range r;
    if (hi != nullptr) r.hi_.emplace(*hi);
    r.inclusive_ = inclusive;
    // An emptied map may keep its root leaf.
    if (root.node == nullptr || len == 0) return r;
    r.last_ = navigate::last_leaf(root.node, root.height);
    // Nothing at or above `lo`.
    if (compare_keys(lo, r.last_->keys()[r.last_->len - 1]) > 0) return r;
    Leaf* n = root.node;
    usize height = root.height;
    for (;;) {
      bool found;
      const usize idx = search::search_node(n, lo, found);
      if (height == 0) {
        r.front_ = {n, idx};
        break;
      }
      n = node::as_internal(n)->edges[idx];
      --height;
    }
    r.done_ = false;
    return r;
  }

 private:
  Range() = default;
  Edge front_{};
  Leaf* last_ = nullptr;
  // A copy of the upper bound (none: no bound): the bound a caller passes
  // is often a temporary that ends before the walk, as in
  // `for (auto& v : set.range(Str("b"), Str("g")))`.
  Option<Q> hi_;
  bool done_ = true;
  bool inclusive_ = false;
};

// Two ascending walks merged; `Op` picks what to yield.
enum class MergeOp { Union, Intersection, Difference, SymmetricDifference };

template <class T, MergeOp Op>
class Merge {
 public:
  Merge(Iter<T> a, Iter<T> b) : a_(a), b_(b), x_(a_.next()), y_(b_.next()) {}

  Option<const T&> next() {
    for (;;) {
      if (x_.is_none() && y_.is_none()) return None;
      int c;
      if (x_.is_none()) {
        c = 1;
      } else if (y_.is_none()) {
        c = -1;
      } else {
        c = compare_keys(*x_, *y_);
      }
      if (c < 0) {
        Option<const T&> out = x_;
        x_ = a_.next();
        if constexpr (Op != MergeOp::Intersection) return out;
        // An intersection needs both; a difference keeps this one.
      } else if (c > 0) {
        Option<const T&> out = y_;
        y_ = b_.next();
        if constexpr (Op == MergeOp::Union || Op == MergeOp::SymmetricDifference) return out;
        // In neither an intersection nor `a - b`.
      } else {
        Option<const T&> out = x_;
        x_ = a_.next();
        y_ = b_.next();
        if constexpr (Op == MergeOp::Union || Op == MergeOp::Intersection) return out;
      }
      if constexpr (Op == MergeOp::Intersection || Op == MergeOp::Difference) {
        if (x_.is_none()) return None;  // nothing more can come from `a`
      }
    }
  }
  NextCursor<Merge, T> begin() const { return NextCursor<Merge, T>(*this); }
  IterEnd end() const { return {}; }

 private:
  Iter<T> a_, b_;
  Option<const T&> x_, y_;
};

// Consumes a set, ascending (`next`) or from the top (`next_back`).
template <class T>
class IntoIter {
 public:
  explicit IntoIter(map::IntoIter<T, SetValue> it) : it_(::std::move(it)) {}
  Option<T> next() {
    auto p = it_.next();
    if (p.is_none()) return None;
    return Option<T>(::std::move(p->first));
  }
  Option<T> next_back() {
    auto p = it_.next_back();
    if (p.is_none()) return None;
    return Option<T>(::std::move(p->first));
  }
  usize len() const { return it_.len(); }

 private:
  map::IntoIter<T, SetValue> it_;
};

template <class T>
class BTreeSet {
  using Map = map::BTreeMap<T, SetValue>;

 public:
  using value_type = T;

  constexpr BTreeSet() = default;
  static BTreeSet new_() { return BTreeSet(); }
  BTreeSet(::std::initializer_list<T> values) requires ::std::is_copy_constructible_v<T> {
    for (const T& v : values) insert(v);
  }
  BTreeSet(BTreeSet&&) noexcept = default;
  BTreeSet& operator=(BTreeSet&&) noexcept = default;
  BTreeSet(const BTreeSet&) = delete;
  BTreeSet& operator=(const BTreeSet&) = delete;

  BTreeSet clone() const requires ::std::is_copy_constructible_v<T> {
    BTreeSet out;
    // Ascending values append without a search.
    for (const T& v : *this) (void)out.map_.insert_after_last(v, SetValue{});
    return out;
  }

  usize len() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  void clear() { map_.clear(); }

  // True when the value was added; false when an equal one was there (the
  // stored value stays, `value` is dropped).
  bool insert(T value) { return map_.insert(::std::move(value), SetValue{}).is_none(); }

  template <class Q>
  requires KeyComparable<Q, T>
  bool contains(const Q& value) const { return map_.contains_key(value); }
  template <class Q>
  requires KeyComparable<Q, T> Option<const T&> get(const Q& value)
  const {
    auto kv = map_.get_key_value(value);
    if (kv.is_none()) return None;
    return Option<const T&>((*kv).key);
  }
  template <class Q>
  requires KeyComparable<Q, T>
  bool remove(const Q& value) { return map_.remove(value).is_some(); }
  template <class Q>
  requires KeyComparable<Q, T> Option<T> take(const Q& value) {
    auto kv = map_.remove_entry(value);
    if (kv.is_none()) return None;
    return Option<T>(::std::move(kv->first));
  }

  Option<const T&> first() const { return iter().next(); }
  Option<const T&> last() const { return iter().next_back(); }
  Option<T> pop_first() {
    auto kv = map_.pop_first();
    if (kv.is_none()) return None;
    return Option<T>(::std::move(kv->first));
  }
  Option<T> pop_last() {
    auto kv = map_.pop_last();
    if (kv.is_none()) return None;
    return Option<T>(::std::move(kv->first));
  }

  Iter<T> iter() const { return Iter<T>(map_.iter()); }
  IntoIter<T> into_iter() && { return IntoIter<T>(::std::move(map_).into_iter()); }
  NextCursor<Iter<T>, T> begin() const { return iter().begin(); }
  IterEnd end() const { return {}; }

  // The values v with lo <= v < hi, ascending.
  template <class L, class H>
  requires KeyComparable<L, T> && KeyComparable<T, H> Range<T, H> range(const L& lo, const H& hi)
  const { return Range<T, H>::make(internal::MapAccess::root(map_), len(), lo, &hi, false); }
  // The values v with lo <= v <= hi.
  template <class L, class H>
  requires KeyComparable<L, T> && KeyComparable<T, H> Range<T, H> range_inclusive(const L& lo,
                                                                                  const H& hi)
  const { return Range<T, H>::make(internal::MapAccess::root(map_), len(), lo, &hi, true); }
  // The values v with lo <= v.
  template <class L>
  requires KeyComparable<L, T> Range<T, T> range_from(const L& lo)
  const { return Range<T, T>::make(internal::MapAccess::root(map_), len(), lo, nullptr, false); }

  // The values in either set, each once.
  Merge<T, MergeOp::Union> union_(const BTreeSet& other) const { return {iter(), other.iter()}; }
  // The values in both sets.
  Merge<T, MergeOp::Intersection> intersection(const BTreeSet& other) const {
    return {iter(), other.iter()};
  }
  // The values in this set and not in `other`.
  Merge<T, MergeOp::Difference> difference(const BTreeSet& other) const {
    return {iter(), other.iter()};
  }
  // The values in exactly one of the sets.
  Merge<T, MergeOp::SymmetricDifference> symmetric_difference(const BTreeSet& other) const {
    return {iter(), other.iter()};
  }
  bool is_subset(const BTreeSet& other) const {
    return len() <= other.len() && difference(other).next().is_none();
  }
  bool is_disjoint(const BTreeSet& other) const { return intersection(other).next().is_none(); }

  friend bool operator==(const BTreeSet& a, const BTreeSet& b) {
    if (a.len() != b.len()) return false;
    Iter<T> x = a.iter(), y = b.iter();
    while (auto u = x.next()) {
      if (compare_keys(*u, *y.next()) != 0) return false;
    }
    return true;
  }

 private:
  Map map_;
};

}  // namespace nolm::alloc::collections::btree::set

namespace nolm::alloc::collections {
namespace btree_set = btree::set;
using btree::set::BTreeSet;
}  // namespace nolm::alloc::collections

template <class T>
struct nolm::core::fmt::Debug<nolm::alloc::collections::btree::set::BTreeSet<T>> {
  static Result fmt(const nolm::alloc::collections::btree::set::BTreeSet<T>& s, Formatter& f) {
    return f.debug_set().entries(s.iter()).finish();
  }
};

// The set is its map.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::collections::btree::set::BTreeSet<T>>
    : ::std::true_type {};
