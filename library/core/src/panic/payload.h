// What a panic carries: the payload interface and the borrowed type-erased
// value it hands out.
//
// `PanicPayload` is a two-word fat pointer (data, operation table). The
// handler builds one on its stack around a concrete payload (a static text,
// lazily formatted arguments, a resumed box) and passes it by address to the
// unwinding runtime (`__nolm_start_panic`), which moves the payload out as a
// `BoxAny` with `take_box` (as its raw words, since a box needs the heap)
// and carries it in the exception. Hooks see it
// through `get` as an `AnyRef`, without moving it.
//
// Operation table, in order after the object's destructor, size and
// alignment:
//
//   fmt       Display of the payload
//   take_box  moves the payload out into a newly boxed value
//   get       the payload as a borrowed type-erased value
//   as_str    its text when it is a plain text; none by default
#pragma once

#include <type_traits>

#include "core/src/any.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::core::any {

// A borrowed value of any type (`&dyn Any`): its address and the table that
// names its type. Made from a value or from a box that keeps ownership.
class AnyRef {
 public:
  template <class T>
  static AnyRef of(const T& value) {
    using V = ::std::remove_cvref_t<T>;
    return AnyRef(&value, &detail::AnyVTableFor<V>::value);
  }
  // The value of a box (`alloc::boxed::BoxAny`; it must hold one).
  template <class B>
  static AnyRef of_box(const B& b) {
    return AnyRef(b.data(), b.vtable());
  }

  TypeId type_id() const { return vtable_->type_id(); }
  template <class T>
  bool is() const {
    return vtable_->type_id() == TypeId::of<T>();
  }
  template <class T>
  const T* downcast_ref() const {
    return is<T>() ? static_cast<const T*>(data_) : nullptr;
  }
  const void* data() const { return data_; }

 private:
  AnyRef(const void* data, const AnyVTable* vtable) : data_(data), vtable_(vtable) {}

  const void* data_;
  const AnyVTable* vtable_;
};
static_assert(sizeof(AnyRef) == 2 * sizeof(void*));

}  // namespace nolm::core::any

namespace nolm::core::panic {

using any::AnyRef;

struct PanicPayloadVTable {
  void (*drop)(void* self);
  usize size;
  usize align;
  fmt::Result (*fmt)(const void* self, fmt::Formatter& f);
  any::RawBoxAny (*take_box)(void* self);
  AnyRef (*get)(void* self);
  Option<Str> (*as_str)(void* self);
};

// A borrowed payload: the concrete object stays where it is (on the
// panicking frame's stack); the payload never owns it.
class PanicPayload {
 public:
  // Wraps `payload`, whose type provides `fmt(Formatter&) const`,
  // `take_box()`, `get()` and optionally `as_str()`.
  template <class P>
  static PanicPayload of(P& payload) {
    return PanicPayload(&payload, &VTableFor<P>::value);
  }

  // The payload moved out into a new box, as its two raw words (the
  // unwinding runtime takes them back with `BoxAny::from_raw`).
  any::RawBoxAny take_box() { return vtable_->take_box(data_); }
  AnyRef get() { return vtable_->get(data_); }
  Option<Str> as_str() { return vtable_->as_str(data_); }
  fmt::Result fmt(fmt::Formatter& f) const { return vtable_->fmt(data_, f); }

  void* data() const { return data_; }
  const PanicPayloadVTable* vtable() const { return vtable_; }

 private:
  PanicPayload(void* data, const PanicPayloadVTable* vtable) : data_(data), vtable_(vtable) {}

  template <class P>
  struct VTableFor {
    static void drop(void* self) { static_cast<P*>(self)->~P(); }
    static fmt::Result fmt(const void* self, fmt::Formatter& f) {
      return static_cast<const P*>(self)->fmt(f);
    }
    static any::RawBoxAny take_box(void* self) {
      return static_cast<P*>(self)->take_box().into_raw();
    }
    static AnyRef get(void* self) { return static_cast<P*>(self)->get(); }
    static Option<Str> as_str(void* self) {
      if constexpr (requires(P & p) { p.as_str(); }) {
        return static_cast<P*>(self)->as_str();
      } else {
        return None;
      }
    }
    static constexpr PanicPayloadVTable value{&drop,     sizeof(P), alignof(P), &fmt,
                                              &take_box, &get,      &as_str};
  };

  void* data_;
  const PanicPayloadVTable* vtable_;
};
static_assert(sizeof(PanicPayload) == 2 * sizeof(void*));

}  // namespace nolm::core::panic

template <>
struct nolm::core::fmt::Display<nolm::core::panic::PanicPayload> {
  static Result fmt(const nolm::core::panic::PanicPayload& p, Formatter& f) { return p.fmt(f); }
};

namespace nolm {
using core::any::AnyRef;
using core::panic::PanicPayload;
}  // namespace nolm
