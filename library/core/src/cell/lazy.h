// `LazyCell<T, F>`: a single-threaded value made by `F` on first use.
//
//   LazyCell<Table> table([] { return build_table(); });
//   use(*table);        // builds the table here, once
//
// The cell holds the function until it is forced and the value after. While
// the function runs (and for good if it unwinds) the cell is poisoned, so a
// function that forces its own cell, or any force after an unwinding one,
// panics "LazyCell instance has previously been poisoned".
//
// Not for use from several threads at once; see `LazyLock` for that.
//
// Debug: `LazyCell(5)`, or `LazyCell(<uninit>)` before it is forced.
#pragma once

#include <new>
#include <utility>

#include "core/src/api.h"
#include "core/src/cell/once.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::cell::lazy {

// Panics "LazyCell instance has previously been poisoned".
[[noreturn]] NOLM_API NOLM_COLD void panic_poisoned();
NOLM_API fmt::Result debug_lazy_cell(fmt::Formatter& f, const fmt::DebugRef* value);

template <class T, class F = T (*)()>
class LazyCell {
 public:
  constexpr explicit LazyCell(F f) : f_(::std::move(f)), state_(State::Uninit) {}
  LazyCell(const LazyCell&) = delete;
  LazyCell& operator=(const LazyCell&) = delete;
  ~LazyCell() {
    if (state_ == State::Uninit)
      f_.~F();
    else if (state_ == State::Init)
      value_.~T();
  }

  // The value, made now if this is the first use.
  const T& force() const {
    if (NOLM_LIKELY(state_ == State::Init)) return value_;
    return really_init();
  }
  const T& operator*() const { return force(); }
  const T* operator->() const { return &force(); }

  // The value if it has been made.
  Option<const T&> get() const {
    if (state_ != State::Init) return None;
    return Option<const T&>(value_);
  }

 private:
  enum class State : u8 { Uninit, Init, Poisoned };

  NOLM_COLD const T& really_init() const {
    if (state_ == State::Poisoned) panic_poisoned();
    F f(::std::move(f_));
    f_.~F();
    state_ = State::Poisoned;
    ::new (static_cast<void*>(&value_)) T(::std::move(f)());
    state_ = State::Init;
    return value_;
  }

  union {
    mutable F f_;      // while Uninit
    mutable T value_;  // while Init
  };
  mutable State state_;
};

}  // namespace nolm::core::cell::lazy

namespace nolm::core::cell {
using lazy::LazyCell;
}

template <class T, class F>
requires nolm::core::fmt::Implements<nolm::core::fmt::Debug, T>
struct nolm::core::fmt::Debug<nolm::core::cell::lazy::LazyCell<T, F>> {
  static Result fmt(const nolm::core::cell::lazy::LazyCell<T, F>& cell, Formatter& f) {
    auto value = cell.get();
    if (value.is_none()) return nolm::core::cell::lazy::debug_lazy_cell(f, nullptr);
    const DebugRef ref(*value);
    return nolm::core::cell::lazy::debug_lazy_cell(f, &ref);
  }
};
