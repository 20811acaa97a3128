// `OnceCell<T>`: a single-threaded slot written at most once.
//
// `get_or_init(f)` runs `f` only while the cell is empty and keeps its
// value for the cell's lifetime; `set` fills an empty cell and hands the
// value back when it is already full. An initialiser that fills the same
// cell itself (re-entrant initialisation) makes the outer call panic
// "reentrant init" after dropping its own value; the inner value stays.
//
// Not for use from several threads at once (no synchronisation); see
// `OnceLock` for that.
//
// Debug: `OnceCell(5)`, or `OnceCell(<uninit>)` while empty.
#pragma once

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::cell::once {

// Panics "reentrant init".
[[noreturn]] NOLM_API NOLM_COLD void panic_reentrant_init();

// `name(value)`, or `name(<uninit>)` when `value` is null: the Debug shape
// of the lazily filled containers.
NOLM_API fmt::Result debug_lazy_slot(fmt::Formatter& f, Str name, const fmt::DebugRef* value);
NOLM_API fmt::Result debug_once_cell(fmt::Formatter& f, const fmt::DebugRef* value);

template <class T>
class OnceCell {
 public:
  constexpr OnceCell() noexcept = default;
  explicit OnceCell(T value) : inner_(::std::move(value)) {}
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  Option<const T&> get() const {
    if (inner_.is_none()) return None;
    return Option<const T&>(*inner_);
  }
  Option<T&> get_mut() {
    if (inner_.is_none()) return None;
    return Option<T&>(*inner_);
  }

  // Fills an empty cell; a full one gives `value` back.
  Result<Unit, T> set(T value) const {
    if (inner_.is_some()) return Err(::std::move(value));
    inner_.emplace(::std::move(value));
    return Ok();
  }

  // The value, running `f()` to make it if the cell is empty.
  template <class F>
  const T& get_or_init(F&& f) const {
    if (inner_.is_some()) return *inner_;
    return try_init(f);
  }

  // Empties the cell.
  Option<T> take() { return inner_.take(); }

 private:
  template <class F>
  const T& try_init(F& f) const {
    Option<T> value(f());
    if (NOLM_UNLIKELY(inner_.is_some())) {
      value.reset();
      panic_reentrant_init();
    }
    inner_.emplace(::std::move(*value));
    return *inner_;
  }

  mutable Option<T> inner_;
};

}  // namespace nolm::core::cell::once

namespace nolm::core::cell {
using once::OnceCell;
}

template <class T>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::core::cell::once::OnceCell<T>> {
  static Result fmt(const nolm::core::cell::once::OnceCell<T>& cell, Formatter& f) {
    auto value = cell.get();
    if (value.is_none()) return nolm::core::cell::once::debug_once_cell(f, nullptr);
    const DebugRef ref(*value);
    return nolm::core::cell::once::debug_once_cell(f, &ref);
  }
};
