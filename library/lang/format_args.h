// Building format-argument records and the formatting macros.
//
// `NOLM_FORMAT_ARGS("x = {:>4}", x)` evaluates to a temporary `FormatArgs`
// that holds the argument entries on the caller's stack and converts to
// `const core::fmt::Arguments&`; the record's pieces and placeholders are
// static constants made by the parser (format_string.h). The temporary, and
// the argument values it points to, live until the end of the full
// expression, which is how long the record may be used.
//
// An argument whose type lacks the trait its placeholder asks for, and a
// width or precision argument that is not an integer, are compile errors
// here; a count outside 0 to 65535 panics.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/fmt/arguments.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/float.h"
#include "core/src/fmt/num.h"
#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/primitive.h"
#include "lang/format_string.h"
#include "core/src/fmt/traits.h"

namespace nolm::lang {

namespace detail {

template <usize I, class... A>
struct NthType;
template <usize I, class T, class... Rest>
struct NthType<I, T, Rest...> {
  using type = typename NthType<I - 1, Rest...>::type;
};
template <class T, class... Rest>
struct NthType<0, T, Rest...> {
  using type = T;
};

[[noreturn]] NOLM_API NOLM_COLD void count_out_of_range(const Location& loc);

template <class T>
core::fmt::ArgEntry count_entry(const T& v, const Location& loc) {
  static_assert(::std::is_integral_v<T> && !::std::is_same_v<T, bool>,
                "a width or precision argument must be an integer");
  if constexpr (::std::is_signed_v<T>) {
    if (NOLM_UNLIKELY(v < 0)) count_out_of_range(loc);
  }
  if (NOLM_UNLIKELY(static_cast<::std::make_unsigned_t<T>>(v) > 0xFFFFu)) count_out_of_range(loc);
  return core::fmt::ArgEntry::from_count(static_cast<u16>(v));
}

template <TraitKind K, class T>
core::fmt::ArgEntry value_entry(const T& v) {
  using namespace core::fmt;
#define NOLM_TRAIT_CASE(kind, Trait, what)                                               \
  if constexpr (K == TraitKind::kind) {                                                  \
    static_assert(Implements<Trait, T>, "the argument's type does not implement " what); \
    return arg_entry<Trait>(v);                                                          \
  }
  NOLM_TRAIT_CASE(Display, Display, "Display ({})")
  else NOLM_TRAIT_CASE(Debug, Debug, "Debug ({:?})") else NOLM_TRAIT_CASE(
      LowerHex, LowerHex,
      "LowerHex ({:x})") else NOLM_TRAIT_CASE(UpperHex, UpperHex,
                                              "UpperHex ({:X})") else NOLM_TRAIT_CASE(Octal, Octal,
                                                                                      "Octal "
                                                                                      "({:o}"
                                                                                      ")") else NOLM_TRAIT_CASE(Binary,
                                                                                                                Binary,
                                                                                                                "Binary ({:b})") else NOLM_TRAIT_CASE(LowerExp,
                                                                                                                                                      LowerExp,
                                                                                                                                                      "LowerExp ({:e})") else NOLM_TRAIT_CASE(UpperExp,
                                                                                                                                                                                              UpperExp,
                                                                                                                                                                                              "UpperExp ({:E})") else NOLM_TRAIT_CASE(Pointer,
                                                                                                                                                                                                                                      Pointer,
                                                                                                                                                                                                                                      "Pointer ({:p})")
#undef NOLM_TRAIT_CASE
}

}  // namespace detail

// A record together with its argument entries. Not copyable: the record
// points into the object itself, and guaranteed copy elision constructs it
// in place.
template <usize N>
class FormatArgs {
 public:
  template <class... E>
  constexpr FormatArgs(const Str* pieces, usize npieces, const core::fmt::Placeholder* ph,
                       usize nph, E... entries)
      : entries_{entries...}, args_{pieces, npieces, N == 0 ? nullptr : entries_, N, ph, nph} {}
  FormatArgs(const FormatArgs&) = delete;
  FormatArgs& operator=(const FormatArgs&) = delete;

  constexpr operator const core::fmt::Arguments&() const { return args_; }
  constexpr const core::fmt::Arguments& get() const { return args_; }

 private:
  core::fmt::ArgEntry entries_[N == 0 ? 1 : N];
  core::fmt::Arguments args_;
};

template <class C, class... A, usize... K>
FormatArgs<sizeof...(K)> build_format_args(::std::index_sequence<K...>, const Location& loc,
                                           const A&... a) {
  const void* ptrs[] = {static_cast<const void*>(&a)..., nullptr};
  // Unused when the record takes no arguments (GCC says so when it
  // instruments the code for a sanitizer).
  [[maybe_unused]] auto entry = [&]<usize I>() -> core::fmt::ArgEntry {
    constexpr Slot slot = C::slots.items[I];
    using T = typename detail::NthType<slot.arg, A...>::type;
    const T& v = *static_cast<const T*>(ptrs[slot.arg]);
    if constexpr (slot.trait == TraitKind::Count) {
      return detail::count_entry(v, loc);
    } else {
      return detail::value_entry<slot.trait>(v);
    }
  };
  return FormatArgs<sizeof...(K)>(C::pieces.data(), C::layout.pieces, C::placeholder_ptr(),
                                  C::layout.placeholders, entry.template operator()<K>()...);
}

template <FixedString S, class... A>
FormatArgs<Compiled<S, sizeof...(A)>::layout.slots_len> format_args(const Location& loc,
                                                                    const A&... a) {
  using C = Compiled<S, sizeof...(A)>;
  return build_format_args<C>(::std::make_index_sequence<C::layout.slots_len>(), loc, a...);
}

}  // namespace nolm::lang

// Formatting traits of the record itself: the nested record is written to
// the formatter's writer, ignoring the formatter's own options.
namespace nolm::core::fmt {
template <usize N>
struct Display<lang::FormatArgs<N>> {
  static Result fmt(const lang::FormatArgs<N>& a, Formatter& f) { return write(f.writer(), a); }
};
template <usize N>
struct Debug<lang::FormatArgs<N>> {
  static Result fmt(const lang::FormatArgs<N>& a, Formatter& f) { return write(f.writer(), a); }
};
}  // namespace nolm::core::fmt

// The record of a format string and its arguments.
#define NOLM_FORMAT_ARGS(format_string, ...) \
  ::nolm::lang::format_args<format_string>(::nolm::Location::caller() __VA_OPT__(, ) __VA_ARGS__)

// A new owned string holding the formatted text.
#define NOLM_FORMAT(format_string, ...)                                                        \
  ::nolm::alloc::fmt::format_compiled<format_string>(::nolm::Location::caller() __VA_OPT__(, ) \
                                                         __VA_ARGS__)

// Panics with the formatted message at the macro's location.
#define NOLM_PANIC(format_string, ...) \
  ::nolm::core::panicking::panic_fmt(NOLM_FORMAT_ARGS(format_string __VA_OPT__(, ) __VA_ARGS__))

// Panics with "assertion failed: <condition>" (or the given message) when
// the condition is false.
#define NOLM_ASSERT(cond, ...)                                                       \
  do {                                                                               \
    if (NOLM_UNLIKELY(!(cond))) {                                                    \
      __VA_OPT__(::nolm::core::panicking::panic_fmt(NOLM_FORMAT_ARGS(__VA_ARGS__));) \
      ::nolm::core::panicking::panic("assertion failed: " #cond);                    \
    }                                                                                \
  } while (0)

#define NOLM_ASSERT_CMP_(kind, op, a, b, ...)                                      \
  do {                                                                             \
    const auto& nolm_left_ = (a);                                                  \
    const auto& nolm_right_ = (b);                                                 \
    if (NOLM_UNLIKELY(!(nolm_left_ op nolm_right_)))                               \
      ::nolm::lang::assert_failed(                                                 \
          ::nolm::core::panicking::AssertKind::kind, nolm_left_, nolm_right_,      \
          ::nolm::Location::caller() __VA_OPT__(, NOLM_FORMAT_ARGS(__VA_ARGS__))); \
  } while (0)

// Panics with both values' Debug forms unless a == b (or a != b).
#define NOLM_ASSERT_EQ(a, b, ...) NOLM_ASSERT_CMP_(Eq, ==, a, b __VA_OPT__(, ) __VA_ARGS__)
#define NOLM_ASSERT_NE(a, b, ...) NOLM_ASSERT_CMP_(Ne, !=, a, b __VA_OPT__(, ) __VA_ARGS__)

namespace nolm::lang {

template <class L, class R>
[[noreturn]] NOLM_COLD void assert_failed(core::panicking::AssertKind kind, const L& left,
                                          const R& right, const Location& loc) {
  static_assert(
      core::fmt::Implements<core::fmt::Debug, L> && core::fmt::Implements<core::fmt::Debug, R>,
      "asserted values must implement Debug");
  core::panicking::assert_failed_inner(kind, &left, &core::fmt::thunk<core::fmt::Debug, L>, &right,
                                       &core::fmt::thunk<core::fmt::Debug, R>, nullptr, loc);
}

template <class L, class R>
[[noreturn]] NOLM_COLD void assert_failed(core::panicking::AssertKind kind, const L& left,
                                          const R& right, const Location& loc,
                                          const core::fmt::Arguments& message) {
  static_assert(
      core::fmt::Implements<core::fmt::Debug, L> && core::fmt::Implements<core::fmt::Debug, R>,
      "asserted values must implement Debug");
  core::panicking::assert_failed_inner(kind, &left, &core::fmt::thunk<core::fmt::Debug, L>, &right,
                                       &core::fmt::thunk<core::fmt::Debug, R>, &message, loc);
}

}  // namespace nolm::lang
