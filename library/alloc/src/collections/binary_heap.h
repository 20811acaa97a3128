// `BinaryHeap<T>`: a max-heap over a vector.
//
//   BinaryHeap<u64> h = BinaryHeap<u64>::from(std::move(values));  // O(n)
//   h.push(7);
//   if (auto top = h.peek()) ...   // the largest
//   while (auto x = h.pop()) ...   // largest first
//
// The elements are ordered by `<` (which must be a strict weak order);
// element i's children are 2i+1 and 2i+2, and no child is above its
// parent. `push` sifts the new element up, `pop` moves the last element
// into the root's place and sifts it down to the bottom before sifting it
// back up (fewer comparisons than stopping on the way down, since it
// usually belongs near the bottom). Sifting moves a hole rather than
// swapping: the element being placed is held aside and each step moves one
// element into the hole. Elements move by their move constructor, so any
// movable C++ type is fine. Debug: `[a, b]` in the heap's internal order.
#pragma once

#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/vec/vec.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::alloc::collections::binary_heap {

template <class T>
class BinaryHeap {
 public:
  using value_type = T;

  BinaryHeap() = default;
  static BinaryHeap new_() { return BinaryHeap(); }
  static BinaryHeap with_capacity(usize capacity) {
    return BinaryHeap(vec::Vec<T>::with_capacity(capacity));
  }
  // Arranges the vector's elements into a heap in linear time.
  static BinaryHeap from(vec::Vec<T> v) {
    BinaryHeap h(::std::move(v));
    h.rebuild();
    return h;
  }
  BinaryHeap(::std::initializer_list<T> items) requires ::std::is_copy_constructible_v<T>
      : data_(items) {
    rebuild();
  }

  BinaryHeap(BinaryHeap&&) noexcept = default;
  BinaryHeap& operator=(BinaryHeap&&) noexcept = default;
  BinaryHeap(const BinaryHeap&) requires ::std::is_copy_constructible_v<T>
  = default;
  BinaryHeap& operator=(const BinaryHeap&) requires ::std::is_copy_constructible_v<T>
  = default;

  usize len() const { return data_.len(); }
  bool is_empty() const { return data_.is_empty(); }
  usize capacity() const { return data_.capacity(); }
  void reserve(usize additional) { data_.reserve(additional); }
  void shrink_to_fit() { data_.shrink_to_fit(); }
  void clear() { data_.clear(); }

  // The largest element.
  Option<const T&> peek() const {
    if (data_.is_empty()) return None;
    return Option<const T&>(data_.data()[0]);
  }

  void push(T value) {
    const usize old_len = data_.len();
    data_.push(::std::move(value));
    sift_up(0, old_len);
  }

  // Removes and returns the largest element.
  Option<T> pop() {
    Option<T> last = data_.pop();
    if (last.is_none() || data_.is_empty()) return last;
    // The last element takes the root's place; the root is returned.
    T& root = data_.data()[0];
    T top(::std::move(root));
    root = ::std::move(*last);
    sift_down_to_bottom(0);
    return Option<T>(::std::move(top));
  }

  // The elements in ascending order; the heap's block becomes the vector's.
  vec::Vec<T> into_sorted_vec() && {
    T* d = data_.data();
    for (usize end = data_.len(); end > 1;) {
      --end;
      // The largest goes to the end; the heap shrinks by one.
      swap_values(d[0], d[end]);
      sift_down_range(0, end);
    }
    return ::std::move(data_);
  }
  // The elements in the heap's internal order.
  vec::Vec<T> into_vec() && { return ::std::move(data_); }
  Slice<const T> as_slice() const { return data_.as_slice(); }

  // Range-for in the heap's internal order.
  const T* begin() const { return data_.begin(); }
  const T* end() const { return data_.end(); }

 private:
  explicit BinaryHeap(vec::Vec<T> v) : data_(::std::move(v)) {}

  static void swap_values(T& a, T& b) {
    T tmp(::std::move(a));
    a = ::std::move(b);
    b = ::std::move(tmp);
  }

  // A hole at `pos`: the element that was there is held in `elem_`, and the
  // hole moves by moving an element into it.
  class Hole {
   public:
    Hole(T* data, usize pos) : data_(data), pos_(pos) {
      ::new (static_cast<void*>(slot_.ptr())) T(::std::move(data[pos]));
      data[pos].~T();
    }
    ~Hole() {
      // The held element fills the hole where it ended.
      core::mem::relocate_at(slot_.ptr(), data_ + pos_);
    }
    const T& element() const { return *slot_.ptr(); }
    const T& at(usize i) const { return data_[i]; }
    usize pos() const { return pos_; }
    // Moves element `i` into the hole; `i` becomes the hole.
    void move_to(usize i) {
      core::mem::relocate_at(data_ + i, data_ + pos_);
      pos_ = i;
    }

   private:
    T* data_;
    usize pos_;
    core::mem::RawSlot<T> slot_;
  };

  // Moves element `pos` up while it is above its parent, not past `start`.
  void sift_up(usize start, usize pos) {
    Hole hole(data_.data(), pos);
    while (hole.pos() > start) {
      const usize parent = (hole.pos() - 1) / 2;
      if (!(hole.at(parent) < hole.element())) break;
      hole.move_to(parent);
    }
  }

  // Moves element `pos` down while a child is above it, within [0, end).
  void sift_down_range(usize pos, usize end) {
    Hole hole(data_.data(), pos);
    usize child = 2 * hole.pos() + 1;
    while (child + 1 < end) {
      // The larger of the two children.
      if (!(hole.at(child + 1) < hole.at(child))) ++child;
      if (!(hole.element() < hole.at(child))) return;
      hole.move_to(child);
      child = 2 * hole.pos() + 1;
    }
    if (child + 1 == end && hole.element() < hole.at(child)) hole.move_to(child);
  }

  // Moves element `pos` to the bottom along the larger children, then up to
  // its place.
  void sift_down_to_bottom(usize pos) {
    const usize end = data_.len();
    const usize start = pos;
    usize at;
    {
      Hole hole(data_.data(), pos);
      usize child = 2 * hole.pos() + 1;
      while (child + 1 < end) {
        if (!(hole.at(child + 1) < hole.at(child))) ++child;
        hole.move_to(child);
        child = 2 * hole.pos() + 1;
      }
      if (child + 1 == end) hole.move_to(child);
      at = hole.pos();
    }
    sift_up(start, at);
  }

  void rebuild() {
    const usize n = data_.len();
    for (usize i = n / 2; i-- > 0;) sift_down_range(i, n);
  }

  vec::Vec<T> data_;
};

}  // namespace nolm::alloc::collections::binary_heap

namespace nolm::alloc::collections {
using binary_heap::BinaryHeap;
}

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::alloc::collections::binary_heap::BinaryHeap<T>> {
  static Result fmt(const nolm::alloc::collections::binary_heap::BinaryHeap<T>& h, Formatter& f) {
    return f.debug_list().entries(h.as_slice()).finish();
  }
};

// The heap is its vector.
template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::alloc::collections::binary_heap::BinaryHeap<T>>
    : ::std::true_type {};
