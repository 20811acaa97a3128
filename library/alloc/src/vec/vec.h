// `Vec<T>`: the growable array.
//
// Layout (fixed): capacity, pointer, length, each one machine word; the
// first two are the `RawVec<T>` that owns the block. Elements [0, len) are
// initialised; len <= capacity. Growth follows the shared policy of
// raw_vec.h (doubling, minimum capacities 8 / 4 / 1), so appends are
// amortised O(1).
//
// Elements of any movable C++ type may be stored. When the block grows or
// elements are shifted (insert, remove, split_off), trivially relocatable
// elements (core/src/mem/relocate.h) move as bytes; any other element is
// moved with its move constructor and its old place destroyed, with the
// same capacities and growth. A `Vec` itself relocates as bytes.
//
// Bounds failures panic at the caller's location with fixed messages, e.g.
// "insertion index (is 7) should be <= len (is 3)"; the message code is
// compiled once into the library (the `*::assert_failed` functions), not
// per element type.
//
// Debug prints a list, "[1, 2, 3]"; with `#` each element goes on its own
// line, indented by four spaces and followed by a comma.
#pragma once

#include <compare>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/collections/try_reserve_error.h"
#include "core/src/hash/hash.h"
#include "alloc/src/raw_vec/raw_vec.h"
#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/result.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/index.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::alloc::vec {

using collections::TryReserveError;

// The bounds failures, one non-generic function per message.
namespace insert {
// "insertion index (is <index>) should be <= len (is <len>)"
[[noreturn]] NOLM_API NOLM_COLD void assert_failed(usize index, usize len, const Location& loc);
}  // namespace insert
namespace remove {
// "removal index (is <index>) should be < len (is <len>)"
[[noreturn]] NOLM_API NOLM_COLD void assert_failed(usize index, usize len, const Location& loc);
}  // namespace remove
namespace swap_remove {
// "swap_remove index (is <index>) should be < len (is <len>)"
[[noreturn]] NOLM_API NOLM_COLD void assert_failed(usize index, usize len, const Location& loc);
}  // namespace swap_remove
namespace split_off {
// "`at` split index (is <at>) should be <= len (is <len>)"
[[noreturn]] NOLM_API NOLM_COLD void assert_failed(usize at, usize len, const Location& loc);
}  // namespace split_off

template <class T>
class Vec {
  using RawVec = raw_vec::RawVec<T>;

 public:
  using value_type = T;

  Vec() noexcept = default;
  static Vec new_() { return Vec(); }
  // Room for exactly `capacity` elements; panics on failure.
  static Vec with_capacity(usize capacity) { return Vec(RawVec::with_capacity(capacity), 0); }
  static Result<Vec, TryReserveError> try_with_capacity(usize capacity) {
    auto r = RawVec::try_with_capacity(capacity);
    if (r.is_err()) return Err(r.error());
    return Ok(Vec(::std::move(r).value(), 0));
  }
  // Adopts a block of `capacity` elements allocated with T's layout whose
  // first `len` elements are initialised.
  static Vec from_raw_parts(T* ptr, usize len, usize capacity) {
    return Vec(RawVec::from_raw_parts(ptr, capacity), len);
  }
  // A copy of every element, with exactly that capacity.
  static Vec from(Slice<const T> items) {
    Vec v = with_capacity(items.len);
    v.append_copies(items.ptr, items.len);
    return v;
  }
  // The bytes of a text, with exactly that capacity.
  static Vec from(Str s) requires ::std::is_same_v<T, u8> {
    return from(Slice<const u8>(s.bytes(), s.len));
  }
  Vec(::std::initializer_list<T> items) : Vec(with_capacity(items.size())) {
    append_copies(items.begin(), items.size());
  }

  Vec(const Vec& o) requires ::std::is_copy_constructible_v<T> : Vec(from(o.as_slice())) {}
  Vec(Vec&& o) noexcept : buf_(::std::move(o.buf_)), len_(o.len_) { o.len_ = 0; }
  Vec& operator=(const Vec& o) requires ::std::is_copy_constructible_v<T> {
    if (this != &o) *this = Vec(o);
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept(::std::is_nothrow_destructible_v<T>) {
    if (this != &o) {
      clear();
      buf_ = ::std::move(o.buf_);
      len_ = o.len_;
      o.len_ = 0;
    }
    return *this;
  }
  ~Vec() noexcept(::std::is_nothrow_destructible_v<T>) {
    static_assert(sizeof(Vec) == 24 && offsetof(Vec, buf_) == 0 && offsetof(Vec, len_) == 16,
                  "Vec is (capacity, pointer, length)");
    destroy_range(0, len_);
  }

  usize len() const { return len_; }
  usize capacity() const { return buf_.capacity(); }
  bool is_empty() const { return len_ == 0; }

  T* data() { return buf_.ptr(); }
  const T* data() const { return buf_.ptr(); }
  T* begin() { return data(); }
  T* end() { return data() + len_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + len_; }
  Slice<const T> as_slice() const { return Slice<const T>(data(), len_); }
  Slice<T> as_mut_slice() { return Slice<T>(data(), len_); }

  // Out-of-range indices panic at the caller's location: `Index` carries it
  // from the conversion at the call site (core/src/slice/index.h).
  T& operator[](core::slice::Index i) {
    if (NOLM_UNLIKELY(i.value >= len_)) core::panicking::panic_bounds_check(i.value, len_, i.loc);
    return data()[i.value];
  }
  const T& operator[](core::slice::Index i) const {
    if (NOLM_UNLIKELY(i.value >= len_)) core::panicking::panic_bounds_check(i.value, len_, i.loc);
    return data()[i.value];
  }
  // Indexing that reports the caller's location on failure.
  T& at(usize i, const Location& loc = Location::caller()) {
    if (NOLM_UNLIKELY(i >= len_)) core::panicking::panic_bounds_check(i, len_, loc);
    return data()[i];
  }
  const T& at(usize i, const Location& loc = Location::caller()) const {
    if (NOLM_UNLIKELY(i >= len_)) core::panicking::panic_bounds_check(i, len_, loc);
    return data()[i];
  }

  // Appends a copy of `value`, or `value` itself when it is moved in. The
  // value may be an element of this vector: when the block must grow, it is
  // taken aside first.
  void push(const T& value) requires ::std::is_copy_constructible_v<T> {
    if (NOLM_UNLIKELY(len_ == buf_.capacity())) return push_growing(T(value));
    ::new (static_cast<void*>(data() + len_)) T(value);
    ++len_;
  }
  void push(T&& value) {
    if (NOLM_UNLIKELY(len_ == buf_.capacity())) return push_growing(T(::std::move(value)));
    ::new (static_cast<void*>(data() + len_)) T(::std::move(value));
    ++len_;
  }
  Option<T> pop() {
    if (len_ == 0) return None;
    --len_;
    T* p = data() + len_;
    Option<T> out(::std::move(*p));
    p->~T();
    return out;
  }

  // Inserts at `index`, shifting the later elements up.
  void insert(usize index, T value, const Location& loc = Location::caller()) {
    usize len = len_;
    if (NOLM_UNLIKELY(index > len)) vec::insert::assert_failed(index, len, loc);
    if (len == buf_.capacity()) buf_.grow_one();
    T* p = data() + index;
    if (index < len) relocate(p + 1, p, len - index);
    ::new (static_cast<void*>(p)) T(::std::move(value));
    len_ = len + 1;
  }
  // Removes and returns element `index`, shifting the later ones down.
  T remove(usize index, const Location& loc = Location::caller()) {
    usize len = len_;
    if (NOLM_UNLIKELY(index >= len)) vec::remove::assert_failed(index, len, loc);
    T* p = data() + index;
    T out(::std::move(*p));
    p->~T();
    relocate(p, p + 1, len - index - 1);
    len_ = len - 1;
    return out;
  }
  // Removes and returns element `index`, moving the last element into its
  // place (O(1), does not keep the order).
  T swap_remove(usize index, const Location& loc = Location::caller()) {
    usize len = len_;
    if (NOLM_UNLIKELY(index >= len)) vec::swap_remove::assert_failed(index, len, loc);
    T* p = data();
    T out(::std::move(p[index]));
    p[index].~T();
    if (index != len - 1) relocate(p + index, p + len - 1, 1);
    len_ = len - 1;
    return out;
  }
  // Moves elements [at, len) into a new vector (capacity len - at).
  Vec split_off(usize at, const Location& loc = Location::caller()) {
    usize len = len_;
    if (NOLM_UNLIKELY(at > len)) vec::split_off::assert_failed(at, len, loc);
    usize other_len = len - at;
    Vec other = with_capacity(other_len);
    len_ = at;
    core::mem::relocate_nonoverlapping(data() + at, other.data(), other_len);
    other.len_ = other_len;
    return other;
  }

  // Drops the elements from `len` on; no effect when len >= length.
  void truncate(usize len) {
    if (len >= len_) return;
    usize old = len_;
    len_ = len;
    destroy_range(len, old);
  }
  void clear() { truncate(0); }

  // Room for `additional` more elements: amortised growth, only when
  // capacity - len < additional. Panics on failure.
  void reserve(usize additional) { buf_.reserve(len_, additional); }
  // Growth to exactly len + additional when needed.
  void reserve_exact(usize additional) { buf_.reserve_exact(len_, additional); }
  Result<Unit, TryReserveError> try_reserve(usize additional) {
    return buf_.try_reserve(len_, additional);
  }
  Result<Unit, TryReserveError> try_reserve_exact(usize additional) {
    return buf_.try_reserve_exact(len_, additional);
  }
  // Shrinks the block to the length (frees it when empty).
  void shrink_to_fit() { buf_.shrink_to_fit(len_); }

  // Appends a copy of every element of `items` (which may be part of this
  // vector).
  void extend_from_slice(Slice<const T> items) {
    const T* src = items.ptr;
    usize n = items.len;
    auto addr = [](const T* p) { return reinterpret_cast<usize>(p); };
    bool inside = n != 0 && addr(src) >= addr(data()) && addr(src) < addr(data() + len_);
    usize offset = inside ? usize(src - data()) : 0;
    reserve(n);
    if (inside) src = data() + offset;
    append_copies(src, n);
  }

  // Sets the length without touching the elements; [0, len) must be
  // initialised and len <= capacity.
  void set_len(usize len) { len_ = len; }
  // Gives up the block: the caller owns `*len` elements in a block of
  // `*capacity`; the vector is left empty.
  T* into_raw_parts(usize* len, usize* capacity) {
    *len = len_;
    *capacity = buf_.capacity();
    len_ = 0;
    return buf_.leak();
  }

  friend bool operator==(const Vec& a, const Vec& b) {
    if (a.len_ != b.len_) return false;
    for (usize i = 0; i < a.len_; ++i)
      if (!(a.data()[i] == b.data()[i])) return false;
    return true;
  }
  // Lexicographic, as the slices of the elements.
  friend auto operator<=>(const Vec& a, const Vec& b) requires ::std::three_way_comparable<T> {
    return core::slice::lexicographic_compare(a.data(), a.len_, b.data(), b.len_);
  }

 private:
  Vec(RawVec buf, usize len) : buf_(::std::move(buf)), len_(len) {}

  // The path of `push` that grows the block first; `value` no longer
  // refers into it.
  NOLM_COLD void push_growing(T value) {
    buf_.grow_one();
    ::new (static_cast<void*>(data() + len_)) T(::std::move(value));
    ++len_;
  }

  static void relocate(T* dst, T* src, usize n) { core::mem::relocate_overlapping(src, dst, n); }
  void destroy_range(usize from, usize to) {
    if constexpr (!::std::is_trivially_destructible_v<T>) {
      for (usize i = from; i < to; ++i) data()[i].~T();
    }
  }
  // Copies n elements to the end; capacity is already there. The length
  // follows each copy, so a copy that panics leaves a consistent vector.
  void append_copies(const T* src, usize n) {
    if constexpr (::std::is_trivially_copyable_v<T>) {
      if (n != 0) __builtin_memcpy(static_cast<void*>(data() + len_), src, n * sizeof(T));
      len_ += n;
    } else {
      for (usize i = 0; i < n; ++i) {
        ::new (static_cast<void*>(data() + len_)) T(src[i]);
        ++len_;
      }
    }
  }

  RawVec buf_;
  raw_vec::RawVecInner::Count len_ = 0;  // see RawVecInner::Count
};

}  // namespace nolm::alloc::vec

// The block is owned through a pointer, never pointed back into.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::vec::Vec<T>> : ::std::true_type {};

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::alloc::vec::Vec<T>> {
  static Result fmt(const nolm::alloc::vec::Vec<T>& v, Formatter& f) {
    return f.debug_list().entries(v.as_slice()).finish();
  }
};

// Hashes like the slice of its elements.
template <class T>
struct nolm::core::hash::Hash<nolm::alloc::vec::Vec<T>> {
  template <class H>
  static void hash(const nolm::alloc::vec::Vec<T>& v, H& h) {
    Hash<Slice<const T>>::hash(v.as_slice(), h);
  }
};

namespace nolm {
using alloc::vec::Vec;
}
