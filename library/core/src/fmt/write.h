// The writer interface, reached through a two-word type-erased reference.
//
// `WriteRef` is (object pointer, operation table). The table is generated per
// writer type by `write_vtable<W>` in the interface's order: destructor,
// size, alignment, then `write_str`, `write_char`, `write_fmt`. A writer type
// provides `fmt::Result write_str(Str)`; `write_char(char32_t)` and
// `write_fmt(const Arguments&)` are optional and default to encoding the
// character into `write_str` and to running `core::fmt::write` on the writer.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/result.h"
#include "core/src/str/str.h"

namespace nolm::core::fmt {

struct WriteRef;

struct WriteVTable {
  void (*drop)(void* self);
  usize size;
  usize align;
  Result (*write_str)(void* self, Str s);
  Result (*write_char)(void* self, char32_t c);
  Result (*write_fmt)(void* self, const Arguments& args);
};

struct WriteRef {
  void* data;
  const WriteVTable* vtable;

  Result write_str(Str s) const { return vtable->write_str(data, s); }
  Result write_char(char32_t c) const { return vtable->write_char(data, c); }
  Result write_fmt(const Arguments& a) const { return vtable->write_fmt(data, a); }
};
static_assert(sizeof(WriteRef) == 16);

// The engine: writes `args` to `out`. Defined in formatter.cpp.
NOLM_API Result write(WriteRef out, const Arguments& args);

// The default `write_char`: encodes `c` as UTF-8 into a 4-byte buffer and
// hands it to `write_str`.
NOLM_API Result default_write_char(WriteRef self, char32_t c);

namespace internal {

template <class W>
void drop_thunk(void* self) {
  static_cast<W*>(self)->~W();
}

template <class W>
Result write_str_thunk(void* self, Str s) {
  return static_cast<W*>(self)->write_str(s);
}

template <class W>
const WriteVTable* vtable_of();

template <class W>
Result write_char_thunk(void* self, char32_t c) {
  if constexpr (requires(W & w) { w.write_char(c); }) {
    return static_cast<W*>(self)->write_char(c);
  } else {
    return default_write_char(WriteRef{self, vtable_of<W>()}, c);
  }
}

template <class W>
Result write_fmt_thunk(void* self, const Arguments& a) {
  if constexpr (requires(W & w) { w.write_fmt(a); }) {
    return static_cast<W*>(self)->write_fmt(a);
  } else {
    return write(WriteRef{self, vtable_of<W>()}, a);
  }
}

template <class W>
inline constexpr WriteVTable write_vtable = {
    &drop_thunk<W>,       sizeof(W),           alignof(W), &write_str_thunk<W>,
    &write_char_thunk<W>, &write_fmt_thunk<W>,
};

template <class W>
const WriteVTable* vtable_of() {
  return &write_vtable<W>;
}

}  // namespace internal

template <class W>
concept Writer = requires(W& w, Str s) {
  w.write_str(s);
}
&&::std::is_same_v<decltype(::std::declval<W&>().write_str(Str())), Result>;

// A type-erased reference to `w`; `w` must outlive every use of it.
template <Writer W>
WriteRef as_write(W& w) {
  return WriteRef{&w, internal::vtable_of<W>()};
}
inline WriteRef as_write(WriteRef w) {
  return w;
}

}  // namespace nolm::core::fmt
