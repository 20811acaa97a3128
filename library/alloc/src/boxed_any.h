// `BoxAny`: one heap value of any type (`Box<dyn Any>`).
//
// It owns its value through the operation table of core/src/any.h {drop,
// size, align, type_id}: `drop` runs the destructor, and the block of `size`
// bytes aligned to `align` is returned to the allocator afterwards. Empty
// classes get no block (dangling address `align`, size 0). A moved-from box
// holds nothing. `into_raw`/`from_raw` carry the two words across C
// interfaces and through the layers below the heap (the panic payload
// crosses the unwinder that way).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/boxed.h"
#include "core/src/any.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::alloc::boxed {

using core::any::AnyVTable;
using core::any::RawBoxAny;

class BoxAny {
 public:
  // Moves `value` into a new block.
  template <class T>
  static BoxAny from(T value) {
    using V = ::std::remove_cvref_t<T>;
    const AnyVTable* vt = &core::any::detail::AnyVTableFor<V>::value;
    void* block;
    if (vt->size == 0) {
      block = reinterpret_cast<void*>(alignof(V));
    } else {
      block = __nolm_alloc(sizeof(V), alignof(V));
      if (block == nullptr) alloc::handle_alloc_error(Layout{sizeof(V), alignof(V)});
    }
    ::new (block) V(::std::move(value));
    return BoxAny(block, vt);
  }
  // Takes over a box's value (the block is reused, no copy).
  template <class T>
  static BoxAny from_box(Box<T> b) {
    T* p = ::std::move(b).into_raw();
    return BoxAny(p, &core::any::detail::AnyVTableFor<T>::value);
  }
  // Takes back the two words produced by `into_raw`.
  static BoxAny from_raw(RawBoxAny raw) { return BoxAny(raw.data, raw.vtable); }

  BoxAny(BoxAny&& o) noexcept : data_(o.data_), vtable_(o.vtable_) { o.vtable_ = nullptr; }
  BoxAny& operator=(BoxAny&& o) noexcept {
    if (this != &o) {
      release();
      data_ = o.data_;
      vtable_ = o.vtable_;
      o.vtable_ = nullptr;
    }
    return *this;
  }
  BoxAny(const BoxAny&) = delete;
  BoxAny& operator=(const BoxAny&) = delete;
  ~BoxAny() { release(); }

  // False only for a moved-from box.
  bool has_value() const { return vtable_ != nullptr; }
  // The identity of the boxed value's type (the box must hold a value).
  core::any::TypeId type_id() const { return vtable_->type_id(); }

  template <class T>
  bool is() const {
    return vtable_ != nullptr && vtable_->type_id() == core::any::TypeId::of<T>();
  }
  // The value if it is a `T`, else null.
  template <class T>
  const T* downcast_ref() const {
    return is<T>() ? static_cast<const T*>(data_) : nullptr;
  }
  template <class T>
  T* downcast_mut() {
    return is<T>() ? static_cast<T*>(data_) : nullptr;
  }
  // Moves the value out into a `Box<T>` if it is a `T`; otherwise the box
  // keeps its value and the result is empty.
  template <class T>
  core::option::Option<Box<T>> downcast() {
    if (!is<T>()) return core::option::None;
    vtable_ = nullptr;
    return core::option::Some(Box<T>::from_raw(static_cast<T*>(data_)));
  }

  // Gives up ownership; the caller hands the words back to `from_raw`.
  RawBoxAny into_raw() && {
    RawBoxAny raw{data_, vtable_};
    vtable_ = nullptr;
    return raw;
  }

  void* data() const { return data_; }
  const AnyVTable* vtable() const { return vtable_; }

 private:
  BoxAny(void* data, const AnyVTable* vtable) : data_(data), vtable_(vtable) {}
  void release() {
    if (vtable_ == nullptr) return;
    const AnyVTable* vt = vtable_;
    vtable_ = nullptr;
    vt->drop(data_);
    if (vt->size != 0) __nolm_dealloc(data_, vt->size, vt->align);
  }

  void* data_;
  const AnyVTable* vtable_;  // null: no value
};
static_assert(sizeof(BoxAny) == 2 * sizeof(void*));
static_assert(sizeof(RawBoxAny) == 2 * sizeof(void*));

}  // namespace nolm::alloc::boxed

// A boxed value of unknown type shows only that it is one.
template <>
struct nolm::core::fmt::Debug<nolm::alloc::boxed::BoxAny> {
  static Result fmt(const nolm::alloc::boxed::BoxAny&, Formatter& f) {
    return f.write_str(Str("Any { .. }"));
  }
};

namespace nolm {
using alloc::boxed::BoxAny;
}  // namespace nolm
