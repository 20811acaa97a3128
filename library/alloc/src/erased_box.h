// The block handling shared by `Box` and owned, type-erased callables (a boxed
// closure or hook: two words, the block and a table of functions).
//
// A callable of type V lives in a block of V's size and alignment from
// `__nolm_alloc`; a refused allocation goes to `handle_alloc_error` with
// that layout. An empty class gets no block: it sits at the dangling
// address alignof(V), and its table records size 0. Each table starts with
// {drop, size, align} (drop runs the destructor only); `release_erased`
// reads just those three.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "core/src/primitive.h"

namespace nolm::alloc::boxed {

// The size a table records for V: 0 when V gets no block.
template <class V>
inline constexpr usize erased_size = ::std::is_empty_v<V> ? 0 : sizeof(V);

// Runs V's destructor on the object at `self` (a table's `drop`).
template <class V>
void erased_drop(void* self) {
  static_cast<V*>(self)->~V();
}

// A block for one V, not yet constructed: the dangling address alignof(V)
// for an empty class, else V's layout from `__nolm_alloc`.
template <class V>
void* allocate_block() {
  if constexpr (::std::is_empty_v<V>) {
    return reinterpret_cast<void*>(alignof(V));
  } else {
    void* block = __nolm_alloc(sizeof(V), alignof(V));
    if (block == nullptr) alloc::handle_alloc_error(Layout{sizeof(V), alignof(V)});
    return block;
  }
}

// Builds a V from `value` in a new block and returns the block.
template <class V, class A>
void* new_erased(A&& value) {
  void* block = allocate_block<V>();
  ::new (block) V(::std::forward<A>(value));
  return block;
}

// Drops the callable in `block` and frees the block; nothing for a null
// table (an empty box).
template <class VTable>
void release_erased(void* block, const VTable* vt) {
  if (vt == nullptr) return;
  vt->drop(block);
  if (vt->size != 0) __nolm_dealloc(block, vt->size, vt->align);
}

}  // namespace nolm::alloc::boxed
