// `RawVecInner` / `RawVec<T>`: the (capacity, pointer) pair behind every
// growable array, with the one growth policy they all share.
//
// The core, `RawVecInner`, is type-erased: element size and alignment are
// passed in as numbers, so one compiled routine serves every element type.
// `RawVec<T>` is the typed, header-only wrapper that passes `sizeof(T)` and
// `alignof(T)` and owns the block (frees it on destruction). Neither knows
// how many elements are initialised; that is the owner's business (`Vec`).
//
// Invariants:
//   - a block is allocated exactly when capacity != 0 and element size != 0;
//   - without a block the pointer is the element alignment (a non-null,
//     well-aligned dangling address);
//   - capacity * element size <= 2^63 - alignment.
//
// Growth (`grow_amortized`, `grow_one`, `do_reserve_and_handle`):
//   element size 0                    -> CapacityOverflow
//   required = len + additional       (overflow -> CapacityOverflow)
//   new capacity = max(2 * capacity, required), then at least
//                  8 (size 1) / 4 (size <= 1024) / 1 (larger elements)
// Exact growth (`grow_exact`) makes the capacity exactly len + additional.
// On any failure the vector keeps its old block and capacity. The panicking
// forms end in `handle_error`: "capacity overflow", or the out-of-memory
// path with the refused layout.
//
// Elements of trivially relocatable types (core/src/mem/relocate.h) move
// with the block when the allocator's realloc copies its bytes. For any
// other element type the owner passes a relocation function, and growing or
// shrinking allocates the new block, moves the live elements into it one by
// one and frees the old one; the capacities chosen are the same either way.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/collections/try_reserve_error.h"
#include "core/src/api.h"
#include "core/src/mem/relocate.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"

namespace nolm::alloc::raw_vec {

using collections::TryReserveError;

// Whether a fresh block is zero-filled.
enum class AllocInit : u8 { Uninitialized = 0, Zeroed = 1 };

// The block a vector currently owns, as handed to `finish_grow`.
struct CurrentMemory {
  void* ptr;
  Layout layout;
};

class RawVecInner {
 public:
  // Moves `n` live elements from `src` to the raw block `dst`. Null means
  // the elements move with the block's bytes.
  using RelocateFn = void (*)(void* src, void* dst, usize n) noexcept;

  // The stored form of capacities and lengths: 64 bits like `usize`, but a
  // distinct type (`usize` is unsigned long), so that alias analysis knows
  // a store of a `u64`/`usize` element cannot change a vector's own counts
  // and keeps them in registers across a loop of pushes.
  using Count = unsigned long long;
  static_assert(sizeof(Count) == sizeof(usize) && !::std::is_same_v<Count, usize>);

  // No block: capacity 0 and the dangling pointer `align`.
  static RawVecInner new_in(usize align) { return RawVecInner(0, reinterpret_cast<void*>(align)); }
  // Adopts a block (or the dangling pointer) of `capacity` elements.
  static RawVecInner from_raw_parts(void* ptr, usize capacity) {
    return RawVecInner(capacity, ptr);
  }

  // A fresh block for `capacity` elements (zero-filled on request). A
  // zero-byte request yields capacity 0 and the dangling pointer.
  NOLM_API static Result<RawVecInner, TryReserveError> try_allocate_in(usize capacity,
                                                                       AllocInit init, usize align,
                                                                       usize size);
  // The same, ending in `handle_error` on failure.
  NOLM_API static RawVecInner with_capacity_in(usize capacity, AllocInit init, usize align,
                                               usize size);

  // The usable capacity; unbounded for zero-sized elements.
  usize capacity(usize size) const { return size == 0 ? ~usize(0) : cap_; }
  // The stored capacity field, whatever the element size.
  usize raw_capacity() const { return cap_; }
  void* ptr() const { return ptr_; }

  Option<CurrentMemory> current_memory(usize align, usize size) const {
    if (size == 0 || cap_ == 0) return None;
    return CurrentMemory{ptr_, Layout{cap_ * size, align}};
  }

  // Small vectors skip the tiny capacities: 8 one-byte elements, 4 elements
  // of up to 1 KiB, or a single larger element.
  static constexpr usize min_non_zero_cap(usize size) {
    if (size == 1) return 8;
    if (size <= 1024) return 4;
    return 1;
  }
  // The capacity amortised growth picks for `required` elements: twice the
  // current capacity or `required`, whichever is larger, and at least the
  // minimum non-zero capacity.
  static constexpr usize amortized_capacity(usize cap, usize required, usize size) {
    usize doubled = cap > ~usize(0) / 2 ? ~usize(0) : cap * 2;
    usize grown = doubled > required ? doubled : required;
    usize min_cap = min_non_zero_cap(size);
    return grown < min_cap ? min_cap : grown;
  }

  bool needs_to_grow(usize len, usize additional, usize size) const {
    return additional > capacity(size) - len;
  }

  // Amortised growth to hold at least len + additional elements.
  NOLM_API Result<Unit, TryReserveError> grow_amortized(usize len, usize additional, usize align,
                                                        usize size, RelocateFn relocate = nullptr);
  // Growth to exactly len + additional elements.
  NOLM_API Result<Unit, TryReserveError> grow_exact(usize len, usize additional, usize align,
                                                    usize size, RelocateFn relocate = nullptr);
  // Room for one more element when the vector is full (len == capacity);
  // panics on failure.
  NOLM_API void grow_one(usize align, usize size, RelocateFn relocate = nullptr);

  struct reserve {
    // The slow path of `reserve`: amortised growth, panicking on failure.
    NOLM_API static void do_reserve_and_handle(RawVecInner& self, usize len, usize additional,
                                               usize align, usize size,
                                               RelocateFn relocate = nullptr);
  };

  // Exact growth when capacity - len < additional; panics on failure.
  NOLM_API void reserve_exact(usize len, usize additional, usize align, usize size,
                              RelocateFn relocate = nullptr);

  Result<Unit, TryReserveError> try_reserve(usize len, usize additional, usize align, usize size,
                                            RelocateFn relocate = nullptr) {
    if (needs_to_grow(len, additional, size))
      return grow_amortized(len, additional, align, size, relocate);
    return Ok();
  }
  Result<Unit, TryReserveError> try_reserve_exact(usize len, usize additional, usize align,
                                                  usize size, RelocateFn relocate = nullptr) {
    if (needs_to_grow(len, additional, size))
      return grow_exact(len, additional, align, size, relocate);
    return Ok();
  }

  // Reallocates (or allocates, for no `current` block) to `new_layout`. A
  // zero-byte layout without a block yields the dangling pointer. A null
  // answer of the allocator is AllocError carrying `new_layout`.
  NOLM_API static Result<void*, TryReserveError> finish_grow(Layout new_layout,
                                                             Option<CurrentMemory> current);

  // Shrinks the block to `cap` elements (no-op unless cap < capacity): to
  // zero frees it and leaves the dangling pointer, otherwise reallocates
  // down. With a relocation function the first `cap` elements are the live
  // ones. `shrink_to_fit` hands a failure to `handle_error`.
  NOLM_API Result<Unit, TryReserveError> shrink(usize cap, usize align, usize size,
                                                RelocateFn relocate = nullptr);
  NOLM_API void shrink_to_fit(usize cap, usize align, usize size, RelocateFn relocate = nullptr);

  // Frees the block when capacity and element size are non-zero. The
  // fields are left as they were; the owner forgets them.
  NOLM_API void deallocate(usize align, usize size);

 private:
  RawVecInner(usize cap, void* ptr) : cap_(cap), ptr_(ptr) {}

  // The new block for a growth to `new_layout` with `len` live elements:
  // `finish_grow` without a relocation function, else a fresh block that
  // the elements are moved into before the old one is freed.
  Result<void*, TryReserveError> grow_block(Layout new_layout, usize len, usize align, usize size,
                                            RelocateFn relocate) const;

  Count cap_;
  void* ptr_;
};
static_assert(sizeof(RawVecInner) == 16);

// Ends a failed growth: AllocError goes to `handle_alloc_error` with the
// refused layout, CapacityOverflow to `capacity_overflow`.
[[noreturn]] NOLM_API NOLM_COLD void handle_error(TryReserveError e);
// Panics with "capacity overflow".
[[noreturn]] NOLM_API NOLM_COLD void capacity_overflow();

// The typed owner of a block of `T`s. Move-only; frees the block (not the
// elements) when destroyed.
template <class T>
class RawVec {
  static constexpr usize SIZE = sizeof(T);
  static constexpr usize ALIGN = alignof(T);
  // How the elements move when the block does (see the top of this file).
  static constexpr RawVecInner::RelocateFn relocate_fn() {
    if constexpr (core::mem::is_trivially_relocatable_v<T>) {
      return nullptr;
    } else {
      return &core::mem::relocate_erased<T>;
    }
  }

 public:
  RawVec() : inner_(RawVecInner::new_in(ALIGN)) {}

  static RawVec with_capacity(usize capacity) {
    return RawVec(RawVecInner::with_capacity_in(capacity, AllocInit::Uninitialized, ALIGN, SIZE));
  }
  static RawVec with_capacity_zeroed(usize capacity) {
    return RawVec(RawVecInner::with_capacity_in(capacity, AllocInit::Zeroed, ALIGN, SIZE));
  }
  static Result<RawVec, TryReserveError> try_with_capacity(usize capacity) {
    auto r = RawVecInner::try_allocate_in(capacity, AllocInit::Uninitialized, ALIGN, SIZE);
    if (r.is_err()) return Err(r.error());
    return Ok(RawVec(r.value()));
  }
  // Adopts a block allocated with this element type's layout for
  // `capacity` elements (or the dangling pointer with capacity 0).
  static RawVec from_raw_parts(T* ptr, usize capacity) {
    return RawVec(RawVecInner::from_raw_parts(ptr, capacity));
  }

  RawVec(RawVec&& o) noexcept : inner_(o.inner_) { o.inner_ = RawVecInner::new_in(ALIGN); }
  RawVec& operator=(RawVec&& o) noexcept {
    if (this != &o) {
      release();
      inner_ = o.inner_;
      o.inner_ = RawVecInner::new_in(ALIGN);
    }
    return *this;
  }
  RawVec(const RawVec&) = delete;
  RawVec& operator=(const RawVec&) = delete;
  ~RawVec() { release(); }

  T* ptr() const { return static_cast<T*>(inner_.ptr()); }
  usize capacity() const { return inner_.capacity(SIZE); }
  const RawVecInner& inner() const { return inner_; }

  // Gives up the block without freeing it; the vector is left empty.
  T* leak() {
    T* p = ptr();
    inner_ = RawVecInner::new_in(ALIGN);
    return p;
  }

  // Room for one more element when every slot is live (len == capacity).
  void grow_one() { inner_.grow_one(ALIGN, SIZE, relocate_fn()); }
  void reserve(usize len, usize additional) {
    if (NOLM_UNLIKELY(inner_.needs_to_grow(len, additional, SIZE)))
      RawVecInner::reserve::do_reserve_and_handle(inner_, len, additional, ALIGN, SIZE,
                                                  relocate_fn());
  }
  void reserve_exact(usize len, usize additional) {
    if (inner_.needs_to_grow(len, additional, SIZE))
      inner_.reserve_exact(len, additional, ALIGN, SIZE, relocate_fn());
  }
  Result<Unit, TryReserveError> try_reserve(usize len, usize additional) {
    return inner_.try_reserve(len, additional, ALIGN, SIZE, relocate_fn());
  }
  Result<Unit, TryReserveError> try_reserve_exact(usize len, usize additional) {
    return inner_.try_reserve_exact(len, additional, ALIGN, SIZE, relocate_fn());
  }
  // Shrinks to `len` elements, all of them live.
  void shrink_to_fit(usize len) {
    if (len < inner_.raw_capacity()) inner_.shrink_to_fit(len, ALIGN, SIZE, relocate_fn());
  }

 private:
  explicit RawVec(RawVecInner inner) : inner_(inner) {}

  // `RawVecInner::deallocate`, inline: dropping a vector calls the global
  // allocator directly rather than through the library's routine.
  void release() {
    if constexpr (SIZE != 0) {
      if (inner_.raw_capacity() != 0)
        __nolm_dealloc(inner_.ptr(), inner_.raw_capacity() * SIZE, ALIGN);
    }
  }

  RawVecInner inner_;
};

}  // namespace nolm::alloc::raw_vec
