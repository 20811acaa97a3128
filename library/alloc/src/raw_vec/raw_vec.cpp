/*
 * Allocates, grows, shrinks and frees blocks of elements whose size and alignment the caller
 * supplies on each call. A growth picks a capacity, turns it into a checked layout, obtains the
 * block, and only then stores pointer and capacity, so an early error return leaves both fields
 * unchanged. The block's old layout is recomputed from the arguments, so a caller must keep
 * passing the same size and alignment. Routines without a Result in their signature send errors to
 * handle_error, which does not return.
 */
#include "alloc/src/raw_vec/raw_vec.h"

#include "core/src/ops/try.h"
#include "core/src/panicking.h"

namespace nolm::alloc::raw_vec {

namespace {

// No block may exceed 2^63 - alignment bytes, so that byte offsets within
// it stay representable as signed 64-bit values.
constexpr usize MAX_BLOCK_BASE = usize(1) << 63;

// The layout of `cap` elements of (size, align); CapacityOverflow when the
// byte count overflows or exceeds the largest block. The allocator is not
// involved.
Result<Layout, TryReserveError> layout_array(usize cap, usize align, usize size) {
  usize stride;
  // Rounds the element size up to a multiple of the alignment, which must be a power of two for
  // the mask to work: size 12 with alignment 8 gives 19, masked down to 16.
  if (__builtin_add_overflow(size, align - 1, &stride))
    return Err(TryReserveError::capacity_overflow());
  stride &= ~(align - 1);
  usize bytes;
  // With stride and alignment 8, 2^60 - 1 elements take exactly 2^63 - 8 bytes and pass, while
  // 2^60 elements are refused.
  if (__builtin_mul_overflow(cap, stride, &bytes) || bytes > MAX_BLOCK_BASE - align)
    return Err(TryReserveError::capacity_overflow());
  return Ok(Layout{bytes, align});
}

}  // namespace

Result<RawVecInner, TryReserveError> RawVecInner::try_allocate_in(usize capacity, AllocInit init,
                                                                  usize align, usize size) {
  Layout layout = NOLM_TRY(layout_array(capacity, align, size));
  if (layout.size == 0) return Ok(new_in(align));
  void* p = init == AllocInit::Zeroed ? __nolm_alloc_zeroed(layout.size, layout.align)
                                      : __nolm_alloc(layout.size, layout.align);
  if (p == nullptr) return Err(TryReserveError::alloc_error(layout));
  return Ok(RawVecInner(capacity, p));
}

RawVecInner RawVecInner::with_capacity_in(usize capacity, AllocInit init, usize align, usize size) {
  auto r = try_allocate_in(capacity, init, align, size);
  if (r.is_err()) handle_error(r.error());
  // Reached only on success, since handle_error is noreturn.
  return r.value();
}

Result<void*, TryReserveError> RawVecInner::grow_block(Layout new_layout, usize len, usize align,
                                                       usize size, RelocateFn relocate) const {
  Option<CurrentMemory> current = current_memory(align, size);
  if (relocate == nullptr || current.is_none()) return finish_grow(new_layout, current);
  // The new block is obtained before the old one is touched, so a refused allocation leaves the
  // elements where they were.
  void* p = __nolm_alloc(new_layout.size, new_layout.align);
  if (p == nullptr) return Err(TryReserveError::alloc_error(new_layout));
  relocate(current->ptr, p, len);
  __nolm_dealloc(current->ptr, current->layout.size, current->layout.align);
  return Ok(p);
}

Result<Unit, TryReserveError> RawVecInner::grow_amortized(usize len, usize additional, usize align,
                                                          usize size, RelocateFn relocate) {
  // Zero-sized elements never need memory, so a request to grow means the
  // count itself has overflowed.
  if (size == 0) return Err(TryReserveError::capacity_overflow());
  usize required;
  if (__builtin_add_overflow(len, additional, &required))
    return Err(TryReserveError::capacity_overflow());

  // With 8-byte elements, a full capacity of 4 and one more element, required is 5 and doubling
  // gives 8; asking for 10 more gives 14 instead.
  usize cap = amortized_capacity(cap_, required, size);

  Layout layout = NOLM_TRY(layout_array(cap, align, size));
  void* p = NOLM_TRY(grow_block(layout, len, align, size, relocate));
  ptr_ = p;
  cap_ = cap;
  return Ok();
}

Result<Unit, TryReserveError> RawVecInner::grow_exact(usize len, usize additional, usize align,
                                                      usize size, RelocateFn relocate) {
  // A zero-sized element reports the largest usize as its capacity, so try_reserve_exact gets here
  // only when len + additional would overflow.
  if (size == 0) return Err(TryReserveError::capacity_overflow());
  usize cap;
  if (__builtin_add_overflow(len, additional, &cap))
    return Err(TryReserveError::capacity_overflow());

  Layout layout = NOLM_TRY(layout_array(cap, align, size));
  void* p = NOLM_TRY(grow_block(layout, len, align, size, relocate));
  ptr_ = p;
  cap_ = cap;
  return Ok();
}

void RawVecInner::grow_one(usize align, usize size, RelocateFn relocate) {
  // The capacity stands in for the length, so a relocation function moves cap_ elements and every
  // slot must be live.
  auto r = grow_amortized(cap_, 1, align, size, relocate);
  if (r.is_err()) handle_error(r.error());
}

void RawVecInner::reserve::do_reserve_and_handle(RawVecInner& self, usize len, usize additional,
                                                 usize align, usize size, RelocateFn relocate) {
  // There is no check for spare room here: the caller tests needs_to_grow first, otherwise the
  // block would be enlarged needlessly.
  auto r = self.grow_amortized(len, additional, align, size, relocate);
  if (r.is_err()) handle_error(r.error());
}

void RawVecInner::reserve_exact(usize len, usize additional, usize align, usize size,
                                RelocateFn relocate) {
  auto r = try_reserve_exact(len, additional, align, size, relocate);
  if (r.is_err()) handle_error(r.error());
}

Result<void*, TryReserveError> RawVecInner::finish_grow(Layout new_layout,
                                                        Option<CurrentMemory> current) {
  void* p;
  if (current.is_some()) {
    // One alignment serves both the old and the new block, so growth must keep it unchanged.
    p = __nolm_realloc(current->ptr, current->layout.size, new_layout.align, new_layout.size);
  } else if (new_layout.size != 0) {
    p = __nolm_alloc(new_layout.size, new_layout.align);
  } else {
    return Ok(reinterpret_cast<void*>(new_layout.align));
  }
  if (p == nullptr) return Err(TryReserveError::alloc_error(new_layout));
  return Ok(p);
}

Result<Unit, TryReserveError> RawVecInner::shrink(usize cap, usize align, usize size,
                                                  RelocateFn relocate) {
  if (size == 0 || cap >= cap_) return Ok();
  // Matches the allocated byte count because size is a multiple of align, as sizeof is;
  // layout_array already ruled out overflow.
  usize old_size = cap_ * size;
  // Since cap is below cap_, a block exists here to be freed.
  if (cap == 0) {
    __nolm_dealloc(ptr_, old_size, align);
    ptr_ = reinterpret_cast<void*>(align);
    cap_ = 0;
    return Ok();
  }
  usize new_size = cap * size;  // below old_size, so no overflow
  void* p;
  if (relocate == nullptr) {
    p = __nolm_realloc(ptr_, old_size, align, new_size);
    if (p == nullptr) return Err(TryReserveError::alloc_error(Layout{new_size, align}));
  } else {
    p = __nolm_alloc(new_size, align);
    if (p == nullptr) return Err(TryReserveError::alloc_error(Layout{new_size, align}));
    // Slots from cap onward are neither moved nor destroyed, so none of them may still hold a live
    // element.
    relocate(ptr_, p, cap);
    __nolm_dealloc(ptr_, old_size, align);
  }
  ptr_ = p;
  cap_ = cap;
  return Ok();
}

void RawVecInner::shrink_to_fit(usize cap, usize align, usize size, RelocateFn relocate) {
  auto r = shrink(cap, align, size, relocate);
  if (r.is_err()) handle_error(r.error());
}

void RawVecInner::deallocate(usize align, usize size) {
  if (cap_ != 0 && size != 0) __nolm_dealloc(ptr_, cap_ * size, align);
}

void handle_error(TryReserveError e) {
  if (e.is_alloc_error()) alloc::handle_alloc_error(e.layout());
  capacity_overflow();
}

void capacity_overflow() {
  static constexpr Location loc{"library/alloc/src/raw_vec/raw_vec", __LINE__, 1};
  core::panicking::panic("capacity overflow", loc);
}

}  // namespace nolm::alloc::raw_vec
