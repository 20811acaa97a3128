// Key order and the search from the root to a key's position.
//
// Keys are compared with their total order:
//   - byte strings (`Str`, `String`, byte slices, `Vec<u8>`, C strings, and any
//     type that specialises `KeyBytes`) compare bytewise on their common
//     prefix, then by length, so "ab" < "abc" < "b";
//   - every other type compares with `<`, which must be a total order.
// A lookup may use a different type than the stored key when the two compare:
// a `Str` finds a `String` key, any byte string finds any other.
//
// `search_tree` scans each node's keys from the left: the first key that is
// not smaller than the searched one either matches (found) or names the edge
// to descend through. In a leaf, the edge is where the key would be inserted.
#pragma once

#include <type_traits>

#include "alloc/src/collections/btree/node.h"
#include "alloc/src/ffi/c_str.h"
#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::alloc::collections::btree {

// The bytes of a byte-string key. Specialise with
//   static Slice<const u8> bytes(const T&);
// to make `T` compare as bytes.
template <class T>
struct KeyBytes;

template <>
struct KeyBytes<Str> {
  static Slice<const u8> bytes(const Str& s) { return {s.bytes(), s.len}; }
};
template <>
struct KeyBytes<string::String> {
  static Slice<const u8> bytes(const string::String& s) { return s.as_bytes(); }
};
template <>
struct KeyBytes<Slice<const u8>> {
  static Slice<const u8> bytes(const Slice<const u8>& s) { return s; }
};
template <>
struct KeyBytes<Slice<u8>> {
  static Slice<const u8> bytes(const Slice<u8>& s) { return s; }
};
template <>
struct KeyBytes<vec::Vec<u8>> {
  static Slice<const u8> bytes(const vec::Vec<u8>& v) { return v.as_slice(); }
};
template <>
struct KeyBytes<ffi::CString> {
  static Slice<const u8> bytes(const ffi::CString& s) { return s.as_bytes(); }
};

template <class T>
concept ByteKey = requires(const T& t) {
  KeyBytes<T>::bytes(t);
}
&&::std::is_same_v<decltype(KeyBytes<T>::bytes(::std::declval<const T&>())), Slice<const u8>>;

// Negative, zero or positive as `a` is below, equal to or above `b`.
inline int compare_bytes(Slice<const u8> a, Slice<const u8> b) {
  usize n = a.len < b.len ? a.len : b.len;
  int c = n == 0 ? 0 : __builtin_memcmp(a.ptr, b.ptr, n);
  if (c != 0) return c;
  return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

// The key types a lookup of `Q` may search a map of `K` keys with.
template <class Q, class K>
concept KeyComparable = (ByteKey<Q> && ByteKey<K>) || requires(const Q& q, const K& k) {
  static_cast<bool>(q < k);
  static_cast<bool>(k < q);
};

template <class Q, class K>
requires KeyComparable<Q, K>
inline int compare_keys(const Q& q, const K& k) {
  if constexpr (ByteKey<Q> && ByteKey<K>) {
    return compare_bytes(KeyBytes<Q>::bytes(q), KeyBytes<K>::bytes(k));
  } else {
    return (k < q) - (q < k);
  }
}

namespace search {

// Where a search ended: at the pair with the key (`found`), or at the leaf
// edge where it would go.
template <class K, class V>
struct SearchResult {
  bool found;
  node::Handle<K, V> handle;
};

// The first index in `n` whose key is not below `key`, and whether it equals.
template <class K, class V, class Q>
inline usize search_node(const node::Leaf<K, V>* n, const Q& key, bool& found) {
  const K* keys = n->keys();
  usize len = n->len;
  if constexpr (ByteKey<Q> && ByteKey<K>) {
    for (usize i = 0; i < len; ++i) {
      int c = compare_keys(key, keys[i]);
      if (c <= 0) {
        found = c == 0;
        return i;
      }
    }
  } else {
    // One comparison per key passed, a second only where the scan stops.
    for (usize i = 0; i < len; ++i) {
      if (!(keys[i] < key)) {
        found = !(key < keys[i]);
        return i;
      }
    }
  }
  found = false;
  return len;
}

// Asks for the cache lines of a node the search is about to read, so they
// arrive together instead of one after the other: the keys (for 8-byte keys
// the first two lines), the pair count at the end of the pair arrays and,
// in an internal node, the edges it will descend through. Always inlined:
// GCC takes a function that only prefetches for one without side effects
// and drops the calls it has not inlined.
template <class K, class V>
[[gnu::always_inline]] inline void prefetch_node(const node::Leaf<K, V>* n, bool internal) {
  const char* p = reinterpret_cast<const char*>(n);
  const char* keys_end = reinterpret_cast<const char*>(n->keys() + node::CAPACITY);
  for (const char* line = p; line < keys_end; line += 64) __builtin_prefetch(line);
  __builtin_prefetch(reinterpret_cast<const char*>(&n->len));
  if (internal) {
    const auto* edges = node::as_internal(n)->edges;
    __builtin_prefetch(reinterpret_cast<const char*>(edges));
    __builtin_prefetch(reinterpret_cast<const char*>(edges + node::CAPACITY));
  }
}

template <class K, class V, class Q>
inline SearchResult<K, V> search_tree(node::Leaf<K, V>* n, usize height, const Q& key) {
  for (;;) {
    bool found;
    usize idx = search_node(n, key, found);
    if (found) return {true, {n, height, idx}};
    if (height == 0) return {false, {n, 0, idx}};
    n = node::as_internal(n)->edges[idx];
    --height;
    prefetch_node(n, height > 0);
  }
}

}  // namespace search
}  // namespace nolm::alloc::collections::btree
