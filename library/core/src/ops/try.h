// NOLM_TRY(expr): early return of a failure value.
//
// `expr` is any type with a `TryTrait` specialisation: `Result<T, E>`
// (returns `Err(e)` from the enclosing function, yields the `T`),
// `Option<T>` (returns `None`, yields the `T`) and `fmt::Result` (returns the
// failure, yields nothing). Built on a statement expression, which GCC and
// Clang both support.
#pragma once

#include <type_traits>

#include "core/src/api.h"

namespace nolm::core::ops {

template <class T>
struct TryTrait;  // is_break(const T&), residual(T&&), output(T&&)

}  // namespace nolm::core::ops

#define NOLM_TRY(...)                                                                              \
  ({                                                                                               \
    auto&& nolm_try_value_ = (__VA_ARGS__);                                                        \
    using nolm_try_trait_ =                                                                        \
        ::nolm::core::ops::TryTrait<::std::remove_cvref_t<decltype(nolm_try_value_)>>;             \
    if (NOLM_UNLIKELY(nolm_try_trait_::is_break(nolm_try_value_)))                                 \
      return nolm_try_trait_::residual(static_cast<decltype(nolm_try_value_)&&>(nolm_try_value_)); \
    nolm_try_trait_::output(static_cast<decltype(nolm_try_value_)&&>(nolm_try_value_));            \
  })
