// What both slice sorts share: bitwise element moves, the guards that keep a
// slice a permutation of its elements when a comparison unwinds, and the
// detection of an existing run at the start of a slice.
//
// The sorting algorithms move elements by copying their bytes and treat the
// source as moved-from without running anything on it, so they only ever see
// element types for which that is sound: `moves_bitwise<T>`, the trivially
// relocatable types of core/src/mem/relocate.h. Every other type is sorted
// through an array of pointers (see sort.h).
//
// Invariant of every routine here and above: whatever `is_less` answers, and
// wherever it unwinds, each element of the input ends up exactly once in the
// slice. Temporary copies live in `ManuallyDrop` storage, and a `CopyOnDrop`
// guard writes the element it protects back into the gap it left.
#pragma once

#include <new>
#include <type_traits>

#include "core/src/mem/relocate.h"
#include "core/src/primitive.h"

namespace nolm::core::slice::sort {

// Whether elements of `T` may be moved by copying their bytes and forgetting
// the source: the library's one relocation trait decides.
template <class T>
inline constexpr bool moves_bitwise = core::mem::is_trivially_relocatable_v<T>;

}  // namespace nolm::core::slice::sort

namespace nolm::core::slice::sort::shared {

// Copies `count` elements between non-overlapping places.
template <class T>
inline void copy_nonoverlapping(const T* src, T* dst, usize count) {
  __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), count * sizeof(T));
}

// Copies `count` elements between places that may overlap.
template <class T>
inline void copy(const T* src, T* dst, usize count) {
  __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), count * sizeof(T));
}

// Exchanges the elements at two distinct places.
template <class T>
inline void swap_nonoverlapping(T* a, T* b) {
  alignas(T) unsigned char tmp[sizeof(T)];
  __builtin_memcpy(tmp, static_cast<const void*>(a), sizeof(T));
  __builtin_memcpy(static_cast<void*>(a), static_cast<const void*>(b), sizeof(T));
  __builtin_memcpy(static_cast<void*>(b), tmp, sizeof(T));
}

// Storage for a bitwise copy of one element that is never destroyed: the
// element's owner is whoever the copy is eventually written back to.
template <class T>
class ManuallyDrop {
 public:
  explicit ManuallyDrop(const T* src) { copy_nonoverlapping(src, get(), 1); }
  ManuallyDrop(const ManuallyDrop&) = delete;
  ManuallyDrop& operator=(const ManuallyDrop&) = delete;

  T* get() { return ::std::launder(reinterpret_cast<T*>(bytes_)); }
  const T* get() const { return ::std::launder(reinterpret_cast<const T*>(bytes_)); }

 private:
  alignas(T) unsigned char bytes_[sizeof(T)];
};

// On destruction copies `len` elements from `src` to `dst`: fills the gap a
// pending move left, also when a comparison unwinds. `len = 0` disarms it.
template <class T>
struct CopyOnDrop {
  const T* src;
  T* dst;
  usize len;

  CopyOnDrop(const T* src_, T* dst_, usize len_) : src(src_), dst(dst_), len(len_) {}
  CopyOnDrop(const CopyOnDrop&) = delete;
  CopyOnDrop& operator=(const CopyOnDrop&) = delete;
  ~CopyOnDrop() { copy_nonoverlapping(src, dst, len); }
};

// Reverses `len` elements in place.
template <class T>
inline void reverse(T* v, usize len) {
  if (len < 2) return;
  T* lo = v;
  T* hi = v + len - 1;
  while (lo < hi) shared::swap_nonoverlapping(lo++, hi--);
}

// floor(log2(n)) for n >= 1.
inline constexpr u32 ilog2(usize n) {
  return 63u - static_cast<u32>(__builtin_clzll(n));
}

struct ExistingRun {
  usize len;
  // The run is strictly descending (and must be reversed to be sorted).
  bool was_reversed;
};

// The run at the start of `v`: strictly descending when the second element
// is less than the first, otherwise non-descending. Strictness keeps equal
// elements of a descending run from swapping places when it is reversed.
template <class T, class F>
inline ExistingRun find_existing_run(const T* v, usize len, F& is_less) {
  if (len < 2) return {len, false};
  usize run_len = 2;
  const bool strictly_descending = is_less(v[1], v[0]);
  if (strictly_descending) {
    while (run_len < len && is_less(v[run_len], v[run_len - 1])) ++run_len;
  } else {
    while (run_len < len && !is_less(v[run_len], v[run_len - 1])) ++run_len;
  }
  return {run_len, strictly_descending};
}

}  // namespace nolm::core::slice::sort::shared
