// Type identity without run-time type information, and the operation table
// of a type-erased value (the boxed value itself, which needs the heap, is
// `alloc::boxed::BoxAny` in alloc/src/boxed_any.h).
//
// `TypeId::of<T>()` names a per-type static: the name the compiler gives
// the type, held in a function-local constant of a template instantiated
// for `T`. Within one module two ids are equal exactly when they point at
// the same static. The library is built with hidden visibility, so the
// library and a program each have their own copy of the static for a type
// they both use; the ids then compare equal through the names, which the
// compiler spells the same way for the same type. (Types in anonymous
// namespaces of different translation units with the same spelling are
// not told apart by the fallback; they are never payloads.)
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::core::any {

namespace detail {
template <class T>
struct TypeTag {
  // The name the compiler gives T (inside the function's pretty name); the
  // address of this array is T's identity within one module.
  static const char* name() { return __PRETTY_FUNCTION__; }
};

constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
}  // namespace detail

class TypeId {
 public:
  template <class T>
  static TypeId of() {
    return TypeId(detail::TypeTag<::std::remove_cv_t<T>>::name());
  }

  friend bool operator==(TypeId a, TypeId b) {
    return a.tag_ == b.tag_ || detail::same_text(a.tag_, b.tag_);
  }

  // The compiler's spelling of the type, wrapped in the tag's signature.
  const char* tag_name() const { return tag_; }

 private:
  explicit TypeId(const char* tag) : tag_(tag) {}
  const char* tag_;
};

// The identity of the type of `value` (the static type).
template <class T>
TypeId type_id_of(const T&) {
  return TypeId::of<T>();
}

// How a boxed value of any type (`alloc::boxed::BoxAny`) destroys and frees
// its value and what type it is.
struct AnyVTable {
  void (*drop)(void* value);  // runs the destructor only
  usize size;                 // 0 for an empty class: no block
  usize align;
  TypeId (*type_id)();
};

// The two words of a `BoxAny` without ownership semantics, for C
// interfaces and for the layers below the heap. `vtable == nullptr` means no value.
struct RawBoxAny {
  void* data;
  const AnyVTable* vtable;
};

namespace detail {
template <class T>
struct AnyVTableFor {
  static void drop(void* p) { static_cast<T*>(p)->~T(); }
  static TypeId type_id() { return TypeId::of<T>(); }
  static constexpr AnyVTable value{&drop, ::std::is_empty_v<T> ? 0 : sizeof(T), alignof(T),
                                   &type_id};
};
}  // namespace detail

}  // namespace nolm::core::any

namespace nolm {
using core::any::TypeId;
}  // namespace nolm
