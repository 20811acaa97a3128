// `HashSet<T, S>`: the unordered set, a hash table of values (raw_table.h)
// hashed like the keys of `HashMap` (see map.h for the hasher and for
// lookups by a borrowed form: a `HashSet<String>` answers `contains(Str)`).
//
//   HashSet<u64> s;
//   s.insert(3);              // true: newly added
//   s.insert(3);              // false: already there; the new value is dropped
//   for (const u64& x : s) ...
//
// Debug: `{a, b}` in iteration order; two sets are equal when they hold the
// same values.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/hash/hash.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "std/src/collections/hash/map.h"
#include "std/src/collections/hash/raw_table.h"
#include "std/src/hash/random.h"

namespace nolm::std::collections::hash::set {

// Carries no data: whether a loop is over depends on the cursor alone, so comparing with this end
// looks only at the cursor's current value.
struct IterEnd {};

// The values by reference.
template <class T>
class Iter {
 public:
  explicit Iter(raw::RawIter<T> it) : it_(it) {}
  Option<const T&> next() {
    T* p = it_.next();
    if (p == nullptr) return None;
    return Option<const T&>(*p);
  }
  usize len() const { return it_.len(); }

  class Cursor {
   public:
    // The first value is fetched here, so a cursor over an empty table equals the end at once and
    // is not dereferenced.
    explicit Cursor(raw::RawIter<T> it) : it_(it), cur_(it_.next()) {}
    const T& operator*() const { return *cur_; }
    Cursor& operator++() {
      cur_ = it_.next();
      return *this;
    }
    friend bool operator==(const Cursor& c, IterEnd) { return c.cur_ == nullptr; }
    friend bool operator!=(const Cursor& c, IterEnd) { return c.cur_ != nullptr; }

   private:
    raw::RawIter<T> it_;
    T* cur_;
  };
  // The cursor works on its own copy of the raw iterator, so a range-for leaves this Iter where it
  // was. It starts at the values `next` has not returned yet: after two calls on a set of five,
  // the loop sees three.
  Cursor begin() const { return Cursor(it_); }
  IterEnd end() const { return {}; }

 private:
  raw::RawIter<T> it_;
};

// Moves values out (`Drain` borrows the set's table, `IntoIter` owns it);
// the table is empty afterwards and the values not taken are dropped.
template <class T, bool Owning>
class Taking {
  using Table = raw::RawTable<T>;

 public:
  // The raw iterator is copied and then emptied in the source, so just one of the two objects
  // destroys the remaining values. A borrowing source also gives up its table pointer, or its
  // destructor would clear a table the new object is still reading.
  Taking(Taking&& o) noexcept : table_(::std::move(o.table_)), it_(o.it_) {
    o.it_ = {};
    if constexpr (!Owning) o.table_ = nullptr;
  }
  Taking& operator=(Taking&&) = delete;
  Taking(const Taking&) = delete;
  // The values not taken are destroyed first. The table is then emptied without running
  // destructors, since each value has by now been destroyed here or in `next`; left uncleared, it
  // would still count them as live.
  ~Taking() {
    while (T* p = it_.next()) p->~T();
    if constexpr (Owning) {
      table_.clear_no_drop();
    } else {
      if (table_ != nullptr) table_->clear_no_drop();
    }
  }

  Option<T> next() {
    T* p = it_.next();
    if (p == nullptr) return None;
    Option<T> out(::std::move(*p));
    // The moved-from object in the bucket must be destroyed now: the iterator has passed it, and
    // the final clear runs no destructors.
    p->~T();
    return out;
  }
  usize len() const { return it_.len(); }

  class Cursor {
   public:
    // Works on the Taking object itself, so looping consumes it, and creating the cursor already
    // takes the first value. After an early break the cursor drops the value it holds and the
    // Taking destructor drops the rest.
    explicit Cursor(Taking* t) : t_(t), cur_(t->next()) {}
    T& operator*() { return *cur_; }
    Cursor& operator++() {
      cur_ = t_->next();
      return *this;
    }
    friend bool operator!=(const Cursor& c, IterEnd) { return c.cur_.is_some(); }
    friend bool operator==(const Cursor& c, IterEnd) { return c.cur_.is_none(); }

   private:
    Taking* t_;
    Option<T> cur_;
  };
  Cursor begin() { return Cursor(this); }
  IterEnd end() const { return {}; }

 private:
  template <class, class>
  friend class HashSet;
  using Held = ::std::conditional_t<Owning, Table, Table*>;
  Taking(Held table, raw::RawIter<T> it) : table_(::std::move(table)), it_(it) {}

  Held table_;
  raw::RawIter<T> it_;
};
template <class T>
using Drain = Taking<T, false>;
template <class T>
using IntoIter = Taking<T, true>;

// No two stored values compare equal, because each adding method searches first. This relies on
// equal values having equal hashes, and on a stored value not changing in a way that affects
// either, or lookups would miss it.
template <class T, class S = std::hash::RandomState>
class HashSet {
  using Table = raw::RawTable<T>;

 public:
  using value_type = T;

  HashSet() : hash_builder_(internal::default_build_hasher<S>()) {}
  static HashSet new_() { return HashSet(); }
  static HashSet with_capacity(usize capacity) {
    return with_capacity_and_hasher(capacity, internal::default_build_hasher<S>());
  }
  static HashSet with_hasher(S hash_builder) { return HashSet(Table(), ::std::move(hash_builder)); }
  static HashSet with_capacity_and_hasher(usize capacity, S hash_builder) {
    return HashSet(Table::with_capacity(capacity), ::std::move(hash_builder));
  }
  HashSet(::std::initializer_list<T> values) requires ::std::is_copy_constructible_v<T>
      : HashSet() {
    // Makes room for the whole list at once, duplicates included: {1, 1, 2} reserves for 3 but
    // ends with a length of 2.
    reserve(values.size());
    for (const T& v : values) insert(v);
  }

  HashSet(HashSet&&) noexcept = default;
  HashSet& operator=(HashSet&&) noexcept = default;
  HashSet(const HashSet&) = delete;
  HashSet& operator=(const HashSet&) = delete;

  HashSet clone() const requires ::std::is_copy_constructible_v<T> {
    HashSet out = with_capacity_and_hasher(len(), hash_builder_);
    for (const T& v : *this) out.insert(v);
    return out;
  }

  usize len() const { return table_.len(); }
  bool is_empty() const { return table_.len() == 0; }
  usize capacity() const { return table_.capacity(); }
  const S& hasher() const { return hash_builder_; }

  // True when the value was added; false when an equal one was there (the
  // stored value stays, `value` is dropped).
  bool insert(T value) {
    const u64 hash = make_hash(value);
    // The search has to come first: the table's own insert receives a hash but no comparison, so
    // it could not notice an equal value.
    if (table_.find(hash, [&](const T& t) { return t == value; }) != raw::NOT_FOUND) return false;
    insert_new(hash, ::std::move(value));
    return true;
  }
  // Adds `value`, replacing and returning an equal stored one.
  Option<T> replace(T value) {
    const u64 hash = make_hash(value);
    const usize i = table_.find(hash, [&](const T& t) { return t == value; });
    if (i != raw::NOT_FOUND) {
      T& slot = *table_.bucket(i);
      Option<T> old(::std::move(slot));
      // The new value can use the old bucket under the old hash, because equal values hash alike.
      // The length does not change.
      slot = ::std::move(value);
      return old;
    }
    insert_new(hash, ::std::move(value));
    return None;
  }

  template <class Q>
  requires LookupKey<Q, T>
  bool contains(const Q& value) const { return find(value) != raw::NOT_FOUND; }
  template <class Q>
  requires LookupKey<Q, T> Option<const T&> get(const Q& value)
  const {
    const usize i = find(value);
    if (i == raw::NOT_FOUND) return None;
    return Option<const T&>(*table_.bucket(i));
  }
  // The value equal to `value`, or inserts `value` first.
  const T& get_or_insert(T value) {
    const u64 hash = make_hash(value);
    const usize i = table_.find(hash, [&](const T& t) { return t == value; });
    if (i != raw::NOT_FOUND) return *table_.bucket(i);
    // The reference points into the table, so do not keep it across calls that may add, remove or
    // move values.
    return *insert_new(hash, ::std::move(value));
  }
  template <class Q>
  requires LookupKey<Q, T>
  bool remove(const Q& value) {
    const usize i = find(value);
    if (i == raw::NOT_FOUND) return false;
    table_.erase(i);
    return true;
  }
  template <class Q>
  requires LookupKey<Q, T> Option<T> take(const Q& value) {
    const usize i = find(value);
    if (i == raw::NOT_FOUND) return None;
    core::mem::RawSlot<T> slot;
    table_.take_into(i, slot.ptr());
    return Option<T>(slot.take());
  }

  template <class F>
  void retain(F&& keep) {
    raw::RawIter<T> it = table_.iter();
    // Walks by bucket index so that the current value can be erased during the walk. This depends
    // on `erase` leaving the other values in their buckets.
    for (usize i = it.next_index(); i != raw::NOT_FOUND; i = it.next_index()) {
      if (!keep(static_cast<const T&>(*table_.bucket(i)))) table_.erase(i);
    }
  }

  void reserve(usize additional) { table_.reserve(additional, rehasher()); }
  void shrink_to_fit() { table_.shrink_to(0, rehasher()); }
  void shrink_to(usize min_capacity) { table_.shrink_to(min_capacity, rehasher()); }
  void clear() { table_.clear(); }

  Iter<T> iter() const { return Iter<T>(table_.iter()); }
  // The drain keeps a pointer to this set's table, so the set must stay in place and unused until
  // the drain is destroyed.
  Drain<T> drain() { return Drain<T>(&table_, table_.iter()); }
  IntoIter<T> into_iter() && {
    // The iterator is taken before the table is moved from, and stays usable because the buckets
    // change owner without changing address.
    raw::RawIter<T> it = table_.iter();
    return IntoIter<T>(::std::move(table_), it);
  }
  typename Iter<T>::Cursor begin() const { return iter().begin(); }
  IterEnd end() const { return {}; }

  // Whether every value of this set is in `other`.
  template <class S2>
  bool is_subset(const HashSet<T, S2>& other) const {
    if (len() > other.len()) return false;
    for (const T& v : *this)
      if (!other.contains(v)) return false;
    return true;
  }
  template <class S2>
  bool is_disjoint(const HashSet<T, S2>& other) const {
    // Walks the smaller set and looks up in the larger: 3 values against 1000 cost at most 3
    // lookups. Each lookup hashes with the hasher of the set being searched, so the two hashers
    // may differ.
    const bool mine_smaller = len() <= other.len();
    if (mine_smaller) {
      for (const T& v : *this)
        if (other.contains(v)) return false;
    } else {
      for (const T& v : other)
        if (contains(v)) return false;
    }
    return true;
  }

  friend bool operator==(const HashSet& a, const HashSet& b) {
    // Equal lengths plus one subset test suffice because neither set holds duplicates: {1, 2} and
    // {1, 3} pass the length test, then 2 is not found.
    return a.len() == b.len() && a.is_subset(b);
  }

 private:
  HashSet(Table table, S hash_builder)
      : table_(::std::move(table)), hash_builder_(::std::move(hash_builder)) {}

  template <class Q>
  u64 make_hash(const Q& v) const {
    return core::hash::hash_one(hash_builder_, v);
  }
  auto rehasher() const {
    // Captures this set by pointer, so the callback is valid only while the set stays where it is;
    // the callers here use it within a single table call.
    return [this](const T& v) { return make_hash(v); };
  }
  template <class Q>
  usize find(const Q& v) const {
    return table_.find(make_hash(v), [&](const T& t) { return t == v; });
  }
  T* insert_new(u64 hash, T&& value) {
    return table_.insert(
        hash, [&](void* at) { ::new (at) T(::std::move(value)); }, rehasher());
  }

  Table table_;
  S hash_builder_;
};

}  // namespace nolm::std::collections::hash::set

namespace nolm::std::collections {
namespace hash_set = hash::set;
using hash::set::HashSet;
}  // namespace nolm::std::collections

namespace nolm::core::fmt {
template <class T, class S>
struct Debug<std::collections::hash::set::HashSet<T, S>> {
  static Result fmt(const std::collections::hash::set::HashSet<T, S>& s, Formatter& f) {
    return f.debug_set().entries(s.iter()).finish();
  }
};
}  // namespace nolm::core::fmt

// The set holds its values through the table rather than as direct members, so the condition asks
// about the hash builder and not about the value type.
template <class T, class S>
struct nolm::core::mem::TriviallyRelocatable<nolm::std::collections::hash::set::HashSet<T, S>>
    : ::std::bool_constant<nolm::core::mem::is_trivially_relocatable_v<S>> {};
