// `VecDeque<T>`: the double-ended queue, a ring buffer.
//
//   VecDeque<u64> q;
//   q.push_back(1);
//   q.push_front(0);
//   q[1] == 1;
//   while (auto x = q.pop_front()) ...
//
// The elements are `len` consecutive slots of the block starting at `head`,
// wrapping from the last slot to the first. Pushing and popping at either
// end moves no other element. The block grows by the vector's rule
// (raw_vec.h); when the elements wrapped, the shorter of the two runs is
// moved so that they are consecutive again in the larger block.
//
// `as_slices` gives the two runs (the second empty when the elements do not
// wrap); `make_contiguous` rotates them into one and returns it.
// Elements move by relocation (core/src/mem/relocate.h), so any movable C++
// type is fine. Debug: `[a, b]` from front to back.
#pragma once

#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/raw_vec/raw_vec.h"
#include "alloc/src/vec/vec.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::alloc::collections::vec_deque {

struct IterEnd {};

// A double-ended walk over the elements by reference; `T` is `const T` for
// `Iter`.
template <class T>
class RawIter {
 public:
  RawIter(Slice<T> a, Slice<T> b) : a_(a), b_(b) {}

  Option<T&> next() {
    if (a_.len == 0) {
      if (b_.len == 0) return None;
      a_ = b_;
      b_ = Slice<T>(b_.ptr + b_.len, 0);
    }
    T& out = a_.ptr[0];
    a_ = Slice<T>(a_.ptr + 1, a_.len - 1);
    return out;
  }
  Option<T&> next_back() {
    if (b_.len == 0) {
      if (a_.len == 0) return None;
      b_ = a_;
      a_ = Slice<T>(a_.ptr, 0);
    }
    b_ = Slice<T>(b_.ptr, b_.len - 1);
    return b_.ptr[b_.len];
  }
  usize len() const { return a_.len + b_.len; }

  // Range-for from the front (or, through `rev()`, from the back).
  template <bool Back>
  class Cursor {
   public:
    explicit Cursor(RawIter it) : it_(it), cur_(Back ? it_.next_back() : it_.next()) {}
    T& operator*() const { return *cur_; }
    Cursor& operator++() {
      cur_ = Back ? it_.next_back() : it_.next();
      return *this;
    }
    friend bool operator!=(const Cursor& c, IterEnd) { return c.cur_.is_some(); }
    friend bool operator==(const Cursor& c, IterEnd) { return c.cur_.is_none(); }

   private:
    RawIter it_;
    Option<T&> cur_;
  };
  Cursor<false> begin() const { return Cursor<false>(*this); }
  IterEnd end() const { return {}; }

  class Rev {
   public:
    explicit Rev(RawIter it) : it_(it) {}
    Cursor<true> begin() const { return Cursor<true>(it_); }
    IterEnd end() const { return {}; }
    Option<T&> next() { return it_.next_back(); }

   private:
    RawIter it_;
  };
  Rev rev() const { return Rev(*this); }

 private:
  Slice<T> a_;
  Slice<T> b_;
};

template <class T>
using Iter = RawIter<const T>;
template <class T>
using IterMut = RawIter<T>;

template <class T>
class VecDeque {
 public:
  using value_type = T;

  VecDeque() = default;
  static VecDeque new_() { return VecDeque(); }
  static VecDeque with_capacity(usize capacity) {
    VecDeque d;
    d.buf_ = raw_vec::RawVec<T>::with_capacity(capacity);
    return d;
  }
  VecDeque(::std::initializer_list<T> items) requires ::std::is_copy_constructible_v<T>
      : VecDeque(with_capacity(items.size())) {
    for (const T& x : items) push_back(x);
  }
  // The vector's elements in order; takes over its block.
  static VecDeque from(vec::Vec<T> v) {
    usize len, cap;
    T* p = v.into_raw_parts(&len, &cap);
    VecDeque d;
    d.buf_ = raw_vec::RawVec<T>::from_raw_parts(p, cap);
    d.len_ = len;
    return d;
  }

  VecDeque(VecDeque&& o) noexcept : buf_(::std::move(o.buf_)), head_(o.head_), len_(o.len_) {
    o.head_ = 0;
    o.len_ = 0;
  }
  VecDeque& operator=(VecDeque&& o) noexcept {
    if (this != &o) {
      clear();
      buf_ = ::std::move(o.buf_);
      head_ = o.head_;
      len_ = o.len_;
      o.head_ = 0;
      o.len_ = 0;
    }
    return *this;
  }
  VecDeque(const VecDeque& o) requires ::std::is_copy_constructible_v<T>
      : VecDeque(with_capacity(o.len_)) {
    for (const T& x : o) push_back(x);
  }
  VecDeque& operator=(const VecDeque& o) requires ::std::is_copy_constructible_v<T> {
    if (this != &o) {
      VecDeque copy(o);
      *this = ::std::move(copy);
    }
    return *this;
  }
  ~VecDeque() { clear(); }

  usize len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  usize capacity() const { return buf_.capacity(); }

  void push_back(T value) {
    if (NOLM_UNLIKELY(len_ == capacity())) grow();
    ::new (static_cast<void*>(ptr() + wrap_add(head_, len_))) T(::std::move(value));
    ++len_;
  }
  void push_front(T value) {
    if (NOLM_UNLIKELY(len_ == capacity())) grow();
    head_ = wrap_sub(head_, 1);
    ::new (static_cast<void*>(ptr() + head_)) T(::std::move(value));
    ++len_;
  }
  Option<T> pop_front() {
    if (len_ == 0) return None;
    T* p = ptr() + head_;
    Option<T> out(::std::move(*p));
    p->~T();
    head_ = wrap_add(head_, 1);
    --len_;
    return out;
  }
  Option<T> pop_back() {
    if (len_ == 0) return None;
    --len_;
    T* p = ptr() + wrap_add(head_, len_);
    Option<T> out(::std::move(*p));
    p->~T();
    return out;
  }

  Option<const T&> front() const { return get(0); }
  Option<const T&> back() const { return len_ == 0 ? Option<const T&>() : get(len_ - 1); }
  Option<T&> front_mut() { return get_mut(0); }
  Option<T&> back_mut() { return len_ == 0 ? Option<T&>() : get_mut(len_ - 1); }

  Option<const T&> get(usize i) const {
    if (i >= len_) return None;
    return Option<const T&>(ptr()[wrap_add(head_, i)]);
  }
  Option<T&> get_mut(usize i) {
    if (i >= len_) return None;
    return Option<T&>(ptr()[wrap_add(head_, i)]);
  }
  // Panics "index out of bounds: the len is {len} but the index is {i}".
  const T& operator[](usize i) const {
    if (NOLM_UNLIKELY(i >= len_)) core::panicking::panic_bounds_check(i, len_);
    return ptr()[wrap_add(head_, i)];
  }
  T& operator[](usize i) {
    if (NOLM_UNLIKELY(i >= len_)) core::panicking::panic_bounds_check(i, len_);
    return ptr()[wrap_add(head_, i)];
  }
  void swap(usize i, usize j) {
    T& a = (*this)[i];
    T& b = (*this)[j];
    if (&a != &b) {
      T tmp(::std::move(a));
      a = ::std::move(b);
      b = ::std::move(tmp);
    }
  }

  // Room for `additional` more elements without growing.
  void reserve(usize additional) {
    if (additional <= capacity() - len_) return;
    // The block's own growth keeps the first `len` slots; put the elements
    // there first.
    rotate_to_start();
    buf_.reserve(len_, additional);
  }
  void shrink_to_fit() {
    if (len_ == capacity()) return;
    rotate_to_start();
    buf_.shrink_to_fit(len_);
  }

  // Drops the elements from index `len` on.
  void truncate(usize len) {
    while (len_ > len) pop_back();
  }
  void clear() {
    if constexpr (!::std::is_trivially_destructible_v<T>) {
      auto [a, b] = as_mut_slices();
      for (usize i = 0; i < a.len; ++i) a.ptr[i].~T();
      for (usize i = 0; i < b.len; ++i) b.ptr[i].~T();
    }
    head_ = 0;
    len_ = 0;
  }

  // The elements as two runs, front part first.
  ::std::pair<Slice<const T>, Slice<const T>> as_slices() const {
    const usize first = first_run();
    return {Slice<const T>(ptr() + head_, first), Slice<const T>(ptr(), len_ - first)};
  }
  ::std::pair<Slice<T>, Slice<T>> as_mut_slices() {
    const usize first = first_run();
    return {Slice<T>(ptr() + head_, first), Slice<T>(ptr(), len_ - first)};
  }
  // Rearranges the elements into one run (moving them only when they wrap)
  // and returns it.
  Slice<T> make_contiguous() {
    if (first_run() != len_) rotate_to_start();
    return Slice<T>(ptr() + head_, len_);
  }

  Iter<T> iter() const {
    auto [a, b] = as_slices();
    return Iter<T>(a, b);
  }
  IterMut<T> iter_mut() {
    auto [a, b] = as_mut_slices();
    return IterMut<T>(a, b);
  }
  typename Iter<T>::template Cursor<false> begin() const { return iter().begin(); }
  typename IterMut<T>::template Cursor<false> begin() { return iter_mut().begin(); }
  IterEnd end() const { return {}; }

  // The elements in order as a vector, which takes over the block.
  vec::Vec<T> into_vec() && {
    rotate_to_start();
    const usize len = len_;
    const usize cap = buf_.capacity();
    T* p = buf_.leak();
    head_ = 0;
    len_ = 0;
    return vec::Vec<T>::from_raw_parts(p, len, cap);
  }

  friend bool operator==(const VecDeque& a, const VecDeque& b) requires requires(const T& x) {
    { x == x } -> ::std::convertible_to<bool>;
  }
  {
    if (a.len_ != b.len_) return false;
    for (usize i = 0; i < a.len_; ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  T* ptr() const { return buf_.ptr(); }
  // Index arithmetic modulo the capacity, for operands below it.
  usize wrap_add(usize i, usize n) const {
    const usize s = i + n;
    return s >= capacity() ? s - capacity() : s;
  }
  usize wrap_sub(usize i, usize n) const { return i >= n ? i - n : i + capacity() - n; }
  // The number of elements from `head` to the end of the block.
  usize first_run() const {
    const usize to_end = capacity() - head_;
    return len_ < to_end ? len_ : to_end;
  }

  // The block is full: grow it, then make the elements consecutive again.
  NOLM_COLD void grow() {
    const usize old_cap = capacity();
    buf_.grow_one();  // every slot is live, so all keep their places
    const usize new_cap = capacity();
    const usize head_len = old_cap - head_;
    if (len_ <= head_len) return;  // did not wrap
    const usize tail_len = len_ - head_len;
    if (tail_len < head_len && new_cap - old_cap >= tail_len) {
      // [D E A B C . . .] -> [. . A B C D E .]
      core::mem::relocate_nonoverlapping(ptr(), ptr() + old_cap, tail_len);
    } else {
      // [C D E A B . . .] -> [C D E . . . A B]
      const usize new_head = new_cap - head_len;
      core::mem::relocate_overlapping(ptr() + head_, ptr() + new_head, head_len);
      head_ = new_head;
    }
  }

  // Moves the elements to slots [0, len) in order.
  void rotate_to_start() {
    if (head_ == 0) return;
    const usize cap = capacity();
    const usize first = first_run();
    const usize second = len_ - first;
    if (second == 0) {
      core::mem::relocate_overlapping(ptr() + head_, ptr(), len_);
    } else if (cap - len_ >= first) {
      // The gap between the runs can take the front run's length:
      //   [D E . . . A B C] -> [. . . D E A B C] -> [A B C D E . . .]
      core::mem::relocate_overlapping(ptr(), ptr() + first, second);
      core::mem::relocate_nonoverlapping(ptr() + head_, ptr(), first);
    } else {
      // Too little room in the block: hold the front run in a block of its
      // own while the back run moves up.
      raw_vec::RawVec<T> aside = raw_vec::RawVec<T>::with_capacity(first);
      core::mem::relocate_nonoverlapping(ptr() + head_, aside.ptr(), first);
      core::mem::relocate_overlapping(ptr(), ptr() + first, second);
      core::mem::relocate_nonoverlapping(aside.ptr(), ptr(), first);
    }
    head_ = 0;
  }

  raw_vec::RawVec<T> buf_;
  // Stored as the block's count type, so that a store of a `u64` element
  // is known not to change them (see RawVecInner::Count).
  raw_vec::RawVecInner::Count head_ = 0;
  raw_vec::RawVecInner::Count len_ = 0;
};

}  // namespace nolm::alloc::collections::vec_deque

namespace nolm::alloc::collections {
using vec_deque::VecDeque;
}

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::alloc::collections::vec_deque::VecDeque<T>> {
  static Result fmt(const nolm::alloc::collections::vec_deque::VecDeque<T>& d, Formatter& f) {
    return f.debug_list().entries(d.iter()).finish();
  }
};

// The deque holds its block through a pointer; nothing points back at it.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::collections::vec_deque::VecDeque<T>>
    : ::std::true_type {};
