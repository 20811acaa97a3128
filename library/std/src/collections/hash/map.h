// `HashMap<K, V, S>`: the unordered map.
//
//   HashMap<String, u64> m;
//   m.insert(String::from("b"), 2);
//   m.entry(String::from("a")).or_insert(0) += 1;
//   if (auto v = m.get(Str("a"))) use(*v);     // no `String` is built
//   for (auto [key, value] : m) ...            // in no particular order
//
// Pairs live in an open-addressing table (raw_table.h). Keys are hashed by
// a hasher that `S` builds (`S::build_hasher()`); the default, `RandomState`,
// gives each map its own SipHash-1-3 keys, so the order of iteration differs
// between maps and between runs and colliding keys cannot be chosen from
// outside. `HashMap<K, V, BuildHasherDefault<MyHasher>>` plugs in another
// hasher.
//
// A key type needs `Hash<K>` (core/src/hash/hash.h) and `==`. Lookups take
// any type `Q` that hashes like the key and compares with it (`Str` for a
// `String` key). Inserting an existing key replaces the value and returns
// the old one; the stored key stays and the new one is dropped.
//
// References returned by lookups and iterators are valid until the map is
// next modified. Debug: `{k: v, k: v}` in iteration order; two maps are
// equal when they hold the same keys with equal values.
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
#include "std/src/collections/hash/raw_table.h"
#include "std/src/hash/random.h"

namespace nolm::std::collections::hash {

// A type a table of `K` can be searched with: it hashes like `K` and
// compares with it.
template <class Q, class K>
concept LookupKey = core::hash::Hashable<Q> && requires(const K& k, const Q& q) {
  { k == q } -> ::std::convertible_to<bool>;
};

namespace internal {
// The builder a map starts with when none is given: `S::new_()` (fresh
// random keys for `RandomState`) when there is one, else `S()`.
template <class S>
S default_build_hasher() {
  if constexpr (requires { S::new_(); }) {
    return S::new_();
  } else {
    return S();
  }
}
}  // namespace internal

namespace map {

template <class K, class V>
struct Bucket {
  K key;
  V value;
};

// A pair seen through a map. `V` is `const` for shared access.
// Destructures: `auto [k, v] = item;`.
template <class K, class V>
struct Item {
  const K& key;
  V& value;
};

struct IterEnd {};

// A walk over the pairs by reference. `V` is `const V` for `Iter`.
template <class K, class V>
class RawIter {
  using B = Bucket<K, ::std::remove_const_t<V>>;

 public:
  RawIter() = default;
  explicit RawIter(raw::RawIter<B> it) : it_(it) {}

  Option<Item<K, V>> next() {
    B* b = it_.next();
    if (b == nullptr) return None;
    return Item<K, V>{b->key, b->value};
  }
  usize len() const { return it_.len(); }

  class Cursor {
   public:
    explicit Cursor(raw::RawIter<B> it) : it_(it), cur_(it_.next()) {}
    Item<K, V> operator*() const { return {cur_->key, cur_->value}; }
    Cursor& operator++() {
      cur_ = it_.next();
      return *this;
    }
    friend bool operator==(const Cursor& c, IterEnd) { return c.cur_ == nullptr; }
    friend bool operator!=(const Cursor& c, IterEnd) { return c.cur_ != nullptr; }

   private:
    raw::RawIter<B> it_;
    B* cur_;
  };
  Cursor begin() const { return Cursor(it_); }
  IterEnd end() const { return {}; }

 private:
  raw::RawIter<B> it_;
};

template <class K, class V>
using Iter = RawIter<K, const V>;
template <class K, class V>
using IterMut = RawIter<K, V>;

// The keys, or the values, of a map by reference.
template <class K, class V, bool Keys>
class Projection {
 public:
  explicit Projection(Iter<K, V> it) : it_(it) {}
  using Out = ::std::conditional_t<Keys, const K&, const V&>;
  Option<Out> next() {
    auto item = it_.next();
    if (item.is_none()) return None;
    if constexpr (Keys) {
      return Option<Out>((*item).key);
    } else {
      return Option<Out>((*item).value);
    }
  }
  usize len() const { return it_.len(); }

  class Cursor {
   public:
    explicit Cursor(typename Iter<K, V>::Cursor c) : c_(c) {}
    Out operator*() const {
      if constexpr (Keys) {
        return (*c_).key;
      } else {
        return (*c_).value;
      }
    }
    Cursor& operator++() {
      ++c_;
      return *this;
    }
    friend bool operator!=(const Cursor& c, IterEnd e) { return c.c_ != e; }
    friend bool operator==(const Cursor& c, IterEnd e) { return c.c_ == e; }

   private:
    typename Iter<K, V>::Cursor c_;
  };
  Cursor begin() const { return Cursor(it_.begin()); }
  IterEnd end() const { return {}; }

 private:
  Iter<K, V> it_;
};
template <class K, class V>
using Keys = Projection<K, V, true>;
template <class K, class V>
using Values = Projection<K, V, false>;

// Moves pairs out of a table, then leaves it empty: `Drain` borrows the
// map's table (the block is kept), `IntoIter` owns it. The pairs not taken
// are dropped with the iterator.
template <class K, class V, bool Owning>
class Taking {
  using B = Bucket<K, V>;
  using Table = raw::RawTable<B>;

 public:
  Taking(Taking&& o) noexcept : table_(::std::move(o.table_)), it_(o.it_) {
    o.it_ = {};
    if constexpr (!Owning) o.table_ = nullptr;
  }
  Taking& operator=(Taking&&) = delete;
  Taking(const Taking&) = delete;
  ~Taking() {
    while (B* b = it_.next()) b->~B();
    if constexpr (Owning) {
      table_.clear_no_drop();
    } else {
      if (table_ != nullptr) table_->clear_no_drop();
    }
  }

  Option<::std::pair<K, V>> next() {
    B* b = it_.next();
    if (b == nullptr) return None;
    Option<::std::pair<K, V>> out(::std::pair<K, V>(::std::move(b->key), ::std::move(b->value)));
    b->~B();
    return out;
  }
  usize len() const { return it_.len(); }

  // Range-for that moves the pairs out: `for (auto& [k, v] : map.drain())`.
  class Cursor {
   public:
    explicit Cursor(Taking* t) : t_(t), cur_(t->next()) {}
    ::std::pair<K, V>& operator*() { return *cur_; }
    Cursor& operator++() {
      cur_ = t_->next();
      return *this;
    }
    friend bool operator!=(const Cursor& c, IterEnd) { return c.cur_.is_some(); }
    friend bool operator==(const Cursor& c, IterEnd) { return c.cur_.is_none(); }

   private:
    Taking* t_;
    Option<::std::pair<K, V>> cur_;
  };
  Cursor begin() { return Cursor(this); }
  IterEnd end() const { return {}; }

 private:
  template <class, class, class>
  friend class HashMap;
  using Held = ::std::conditional_t<Owning, Table, Table*>;
  Taking(Held table, raw::RawIter<B> it) : table_(::std::move(table)), it_(it) {}

  Held table_;
  raw::RawIter<B> it_;
};
template <class K, class V>
using Drain = Taking<K, V, false>;
template <class K, class V>
using IntoIter = Taking<K, V, true>;

template <class K, class V, class S>
class HashMap;

// A pair of the map, found by `entry`. Valid until the map is next modified.
template <class K, class V, class S>
class OccupiedEntry {
 public:
  const K& key() const { return map_->table_.bucket(index_)->key; }
  const V& get() const { return map_->table_.bucket(index_)->value; }
  V& get_mut() { return map_->table_.bucket(index_)->value; }
  V& into_mut() && { return get_mut(); }
  // Replaces the value and returns the old one.
  V insert(V value) {
    V& slot = get_mut();
    V old(::std::move(slot));
    slot = ::std::move(value);
    return old;
  }
  ::std::pair<K, V> remove_entry() && { return map_->take_at(index_); }
  V remove() && { return ::std::move(*this).remove_entry().second; }

 private:
  friend class HashMap<K, V, S>;
  template <class, class, class>
  friend class Entry;
  OccupiedEntry() = default;
  OccupiedEntry(HashMap<K, V, S>* map, usize index) : map_(map), index_(index) {}

  HashMap<K, V, S>* map_ = nullptr;
  usize index_ = 0;
};

// The place for a key that is not in the map.
template <class K, class V, class S>
class VacantEntry {
 public:
  const K& key() const { return key_; }
  K into_key() && { return ::std::move(key_); }
  V& insert(V value) && {
    return map_->insert_new(hash_, ::std::move(key_), ::std::move(value))->value;
  }
  VacantEntry(VacantEntry&&) = default;

 private:
  friend class HashMap<K, V, S>;
  VacantEntry(HashMap<K, V, S>* map, u64 hash, K&& key)
      : key_(::std::move(key)), map_(map), hash_(hash) {}

  K key_;
  HashMap<K, V, S>* map_;
  u64 hash_;
};

// The result of `entry`: occupied or vacant.
template <class K, class V, class S>
class Entry {
 public:
  bool is_occupied() const { return vacant_.is_none(); }
  bool is_vacant() const { return vacant_.is_some(); }
  const K& key() const { return is_occupied() ? occupied_.key() : vacant_->key(); }

  // Precondition: is_occupied() / is_vacant().
  OccupiedEntry<K, V, S> into_occupied() && { return occupied_; }
  VacantEntry<K, V, S> into_vacant() && { return ::std::move(*vacant_); }

  // Calls `f(value)` when the key is present; the entry is passed on.
  template <class F>
  Entry and_modify(F&& f) && {
    if (is_occupied()) f(occupied_.get_mut());
    return ::std::move(*this);
  }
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

  Entry(Entry&&) = default;

 private:
  friend class HashMap<K, V, S>;
  explicit Entry(OccupiedEntry<K, V, S> o) : occupied_(o) {}
  explicit Entry(VacantEntry<K, V, S>&& v) : vacant_(::std::move(v)) {}

  Option<VacantEntry<K, V, S>> vacant_;
  OccupiedEntry<K, V, S> occupied_;
};

template <class K, class V, class S = std::hash::RandomState>
class HashMap {
  using B = Bucket<K, V>;
  using Table = raw::RawTable<B>;

 public:
  using key_type = K;
  using mapped_type = V;

  HashMap() : hash_builder_(internal::default_build_hasher<S>()) {}
  static HashMap new_() { return HashMap(); }
  static HashMap with_capacity(usize capacity) {
    return with_capacity_and_hasher(capacity, internal::default_build_hasher<S>());
  }
  static HashMap with_hasher(S hash_builder) { return HashMap(Table(), ::std::move(hash_builder)); }
  static HashMap with_capacity_and_hasher(usize capacity, S hash_builder) {
    return HashMap(Table::with_capacity(capacity), ::std::move(hash_builder));
  }
  HashMap(::std::initializer_list<::std::pair<K, V>>
              pairs) requires ::std::is_copy_constructible_v<K> &&
      ::std::is_copy_constructible_v<V> : HashMap() {
    reserve(pairs.size());
    for (const auto& p : pairs) insert(p.first, p.second);
  }

  HashMap(HashMap&& o) noexcept = default;
  HashMap& operator=(HashMap&& o) noexcept = default;
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;

  // A copy with the same hasher (and so the same order).
  HashMap clone() const requires ::std::is_copy_constructible_v<K> &&
      ::std::is_copy_constructible_v<V> {
    HashMap out = with_capacity_and_hasher(len(), hash_builder_);
    for (auto [k, v] : *this) out.insert(k, v);
    return out;
  }

  usize len() const { return table_.len(); }
  bool is_empty() const { return table_.len() == 0; }
  // The number of pairs the map holds without growing.
  usize capacity() const { return table_.capacity(); }
  const S& hasher() const { return hash_builder_; }

  template <class Q>
  requires LookupKey<Q, K> Option<const V&> get(const Q& key)
  const {
    const usize i = find(key);
    if (i == raw::NOT_FOUND) return None;
    return table_.bucket(i)->value;
  }
  template <class Q>
  requires LookupKey<Q, K> Option<V&> get_mut(const Q& key) {
    const usize i = find(key);
    if (i == raw::NOT_FOUND) return None;
    return table_.bucket(i)->value;
  }
  template <class Q>
  requires LookupKey<Q, K> Option<Item<K, const V>> get_key_value(const Q& key)
  const {
    const usize i = find(key);
    if (i == raw::NOT_FOUND) return None;
    B* b = table_.bucket(i);
    return Item<K, const V>{b->key, b->value};
  }
  template <class Q>
  requires LookupKey<Q, K>
  bool contains_key(const Q& key) const { return find(key) != raw::NOT_FOUND; }

  // Inserts the pair. When the key is present, the value is replaced and
  // the old one returned; the stored key is kept and `key` dropped.
  Option<V> insert(K key, V value) {
    const u64 hash = make_hash(key);
    const usize i = table_.find(hash, [&](const B& b) { return b.key == key; });
    if (i != raw::NOT_FOUND) {
      V& slot = table_.bucket(i)->value;
      Option<V> old(::std::move(slot));
      slot = ::std::move(value);
      return old;
    }
    insert_new(hash, ::std::move(key), ::std::move(value));
    return None;
  }

  // The entry of `key`: occupied when the key is present, else vacant.
  Entry<K, V, S> entry(K key) {
    const u64 hash = make_hash(key);
    const usize i = table_.find(hash, [&](const B& b) { return b.key == key; });
    if (i != raw::NOT_FOUND) return Entry<K, V, S>(OccupiedEntry<K, V, S>(this, i));
    return Entry<K, V, S>(VacantEntry<K, V, S>(this, hash, ::std::move(key)));
  }

  template <class Q>
  requires LookupKey<Q, K> Option<V> remove(const Q& key) {
    const usize i = find(key);
    if (i == raw::NOT_FOUND) return None;
    return take_at(i).second;
  }
  template <class Q>
  requires LookupKey<Q, K> Option<::std::pair<K, V>> remove_entry(const Q& key) {
    const usize i = find(key);
    if (i == raw::NOT_FOUND) return None;
    return take_at(i);
  }

  // Keeps the pairs for which `keep(key, value)` is true.
  template <class F>
  void retain(F&& keep) {
    raw::RawIter<B> it = table_.iter();
    for (usize i = it.next_index(); i != raw::NOT_FOUND; i = it.next_index()) {
      B* b = table_.bucket(i);
      if (!keep(static_cast<const K&>(b->key), b->value)) table_.erase(i);
    }
  }

  // Room for `additional` more pairs without growing.
  void reserve(usize additional) { table_.reserve(additional, rehasher()); }
  // The smallest table that holds the pairs (none when empty).
  void shrink_to_fit() { table_.shrink_to(0, rehasher()); }
  void shrink_to(usize min_capacity) { table_.shrink_to(min_capacity, rehasher()); }
  // Drops every pair; the table is kept.
  void clear() { table_.clear(); }

  Iter<K, V> iter() const { return Iter<K, V>(table_.iter()); }
  IterMut<K, V> iter_mut() { return IterMut<K, V>(table_.iter()); }
  Keys<K, V> keys() const { return Keys<K, V>(iter()); }
  Values<K, V> values() const { return Values<K, V>(iter()); }
  // Moves every pair out; the map is empty afterwards (also when the
  // iterator is dropped early) and keeps its table.
  Drain<K, V> drain() { return Drain<K, V>(&table_, table_.iter()); }
  // Consumes the map's pairs.
  IntoIter<K, V> into_iter() && {
    raw::RawIter<B> it = table_.iter();
    return IntoIter<K, V>(::std::move(table_), it);
  }

  typename Iter<K, V>::Cursor begin() const { return iter().begin(); }
  typename IterMut<K, V>::Cursor begin() { return iter_mut().begin(); }
  IterEnd end() const { return {}; }

  friend bool operator==(const HashMap& a, const HashMap& b) requires requires(const V& v) {
    { v == v } -> ::std::convertible_to<bool>;
  }
  {
    if (a.len() != b.len()) return false;
    for (auto [k, v] : a) {
      auto other = b.get(k);
      if (other.is_none() || !(*other == v)) return false;
    }
    return true;
  }

 private:
  friend class OccupiedEntry<K, V, S>;
  friend class VacantEntry<K, V, S>;

  HashMap(Table table, S hash_builder)
      : table_(::std::move(table)), hash_builder_(::std::move(hash_builder)) {}

  template <class Q>
  u64 make_hash(const Q& key) const {
    return core::hash::hash_one(hash_builder_, key);
  }
  auto rehasher() const {
    return [this](const B& b) { return make_hash(b.key); };
  }
  template <class Q>
  usize find(const Q& key) const {
    return table_.find(make_hash(key), [&](const B& b) { return b.key == key; });
  }
  B* insert_new(u64 hash, K&& key, V&& value) {
    return table_.insert(
        hash,
        [&](void* at) {
          ::new (at) B{::std::move(key), ::std::move(value)};
        },
        rehasher());
  }
  ::std::pair<K, V> take_at(usize i) {
    core::mem::RawSlot<B> slot;
    table_.take_into(i, slot.ptr());
    B* b = slot.ptr();
    ::std::pair<K, V> out(::std::move(b->key), ::std::move(b->value));
    b->~B();
    return out;
  }

  Table table_;
  S hash_builder_;
};

}  // namespace map

using map::HashMap;
}  // namespace nolm::std::collections::hash

namespace nolm::std::collections {
namespace hash_map = hash::map;
using hash::map::HashMap;
}  // namespace nolm::std::collections

namespace nolm::core::fmt {
template <class K, class V, class S>
struct Debug<std::collections::hash::map::HashMap<K, V, S>> {
  static Result fmt(const std::collections::hash::map::HashMap<K, V, S>& m, Formatter& f) {
    return f.debug_map().entries(m.iter()).finish();
  }
};
}  // namespace nolm::core::fmt

template <class K, class V>
struct nolm::core::mem::TriviallyRelocatable<nolm::std::collections::hash::map::Bucket<K, V>>
    : ::std::bool_constant<nolm::core::mem::is_trivially_relocatable_v<K> &&
                           nolm::core::mem::is_trivially_relocatable_v<V>> {};
// The map holds its table through a pointer; its builder must allow it too.
template <class K, class V, class S>
struct nolm::core::mem::TriviallyRelocatable<nolm::std::collections::hash::map::HashMap<K, V, S>>
    : ::std::bool_constant<nolm::core::mem::is_trivially_relocatable_v<S>> {};
