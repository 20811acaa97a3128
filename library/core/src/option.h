// `Option<T>`: a value or nothing.
//
// `None` converts to every `Option`; a `T` converts implicitly to a present
// value. `Option<T&>` holds a pointer. `unwrap`/`expect` on an absent value
// panic at the caller's location with the library's messages.
#pragma once

#include <compare>
#include <new>
#include <type_traits>
#include <utility>

#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/ops/try.h"
#include "core/src/panic/location.h"
#include "core/src/str/str.h"

namespace nolm::core::result {
template <class T>
struct OkValue;
template <class E>
struct ErrValue;
template <class T, class E>
class Result;
}  // namespace nolm::core::result

namespace nolm::core::option {

struct NoneType {
  friend constexpr bool operator==(NoneType, NoneType) { return true; }
};
inline constexpr NoneType None{};

// Panics "called `Option::unwrap()` on a `None` value".
[[noreturn]] NOLM_API NOLM_COLD void unwrap_failed(const Location& loc);
// Panics with `msg` alone.
[[noreturn]] NOLM_API NOLM_COLD void expect_failed(Str msg, const Location& loc);

namespace internal {

struct InPlace {};

// The flag and the value's storage. The destructor is trivial when T's is,
// so an Option of a trivially destructible type is a literal type and can be
// made and returned in constant evaluation.
template <class T, bool = ::std::is_trivially_destructible_v<T>>
struct OptionStorage {
  constexpr OptionStorage() noexcept : some_(false), none_{} {}
  template <class U>
  constexpr OptionStorage(InPlace, U&& v) : some_(true), value_(::std::forward<U>(v)) {}
  ~OptionStorage() {
    if (some_) value_.~T();
  }
  bool some_;
  union {
    char none_;
    T value_;
  };
};

template <class T>
struct OptionStorage<T, true> {
  constexpr OptionStorage() noexcept : some_(false), none_{} {}
  template <class U>
  constexpr OptionStorage(InPlace, U&& v) : some_(true), value_(::std::forward<U>(v)) {}
  bool some_;
  union {
    char none_;
    T value_;
  };
};

}  // namespace internal

template <class T>
class Option : private internal::OptionStorage<T> {
  using Storage = internal::OptionStorage<T>;
  using Storage::some_;
  using Storage::value_;

 public:
  using value_type = T;

  constexpr Option() noexcept {}
  constexpr Option(NoneType) noexcept {}
  template <class U = T>
  requires ::std::is_constructible_v<T, U&&> &&
      (!::std::is_same_v<::std::remove_cvref_t<U>, Option>)&&(
          !::std::is_same_v<::std::remove_cvref_t<U>, NoneType>)constexpr Option(U&& v)
      : Storage(internal::InPlace{}, ::std::forward<U>(v)) {}
  constexpr Option(const Option& o) : Storage() {
    if (o.some_) emplace(o.value_);
  }
  constexpr Option(Option&& o) noexcept(::std::is_nothrow_move_constructible_v<T>) : Storage() {
    if (o.some_) emplace(::std::move(o.value_));
  }
  constexpr Option& operator=(const Option& o) {
    if (this != &o) {
      reset();
      if (o.some_) emplace(o.value_);
    }
    return *this;
  }
  constexpr Option& operator=(Option&& o) noexcept(::std::is_nothrow_move_constructible_v<T>) {
    if (this != &o) {
      reset();
      if (o.some_) emplace(::std::move(o.value_));
    }
    return *this;
  }

  constexpr bool is_some() const { return some_; }
  constexpr bool is_none() const { return !some_; }
  explicit constexpr operator bool() const { return some_; }

  constexpr T& operator*() & { return value_; }
  constexpr const T& operator*() const& { return value_; }
  constexpr T&& operator*() && { return ::std::move(value_); }
  constexpr T* operator->() { return &value_; }
  constexpr const T* operator->() const { return &value_; }

  // On an rvalue the value is moved out; on an lvalue it is referred to.
  constexpr T unwrap(const Location& loc = Location::caller()) && {
    if (!some_) unwrap_failed(loc);
    return take_value();
  }
  constexpr T& unwrap(const Location& loc = Location::caller()) & {
    if (!some_) unwrap_failed(loc);
    return value_;
  }
  constexpr const T& unwrap(const Location& loc = Location::caller()) const& {
    if (!some_) unwrap_failed(loc);
    return value_;
  }
  constexpr T expect(Str msg, const Location& loc = Location::caller()) && {
    if (!some_) expect_failed(msg, loc);
    return take_value();
  }
  constexpr T& expect(Str msg, const Location& loc = Location::caller()) & {
    if (!some_) expect_failed(msg, loc);
    return value_;
  }
  constexpr const T& expect(Str msg, const Location& loc = Location::caller()) const& {
    if (!some_) expect_failed(msg, loc);
    return value_;
  }
  constexpr T unwrap_or(T fallback) && { return some_ ? take_value() : ::std::move(fallback); }
  constexpr T unwrap_or(T fallback) const& { return some_ ? value_ : ::std::move(fallback); }
  // The same, under the name C++ programs know.
  constexpr T value_or(T fallback) && {
    return ::std::move(*this).unwrap_or(::std::move(fallback));
  }
  constexpr T value_or(T fallback) const& { return unwrap_or(::std::move(fallback)); }
  // The value, or what `f()` makes.
  template <class F>
  constexpr T unwrap_or_else(F&& f) && {
    return some_ ? take_value() : static_cast<T>(f());
  }
  template <class F>
  constexpr T unwrap_or_else(F&& f) const& {
    return some_ ? value_ : static_cast<T>(f());
  }
  constexpr T unwrap_or_default() && { return some_ ? take_value() : T(); }
  constexpr T unwrap_or_default() const& { return some_ ? value_ : T(); }

  // True when there is a value and `pred(value)` holds; true when there is
  // no value or `pred(value)` holds.
  template <class P>
  constexpr bool is_some_and(P&& pred) const {
    return some_ && static_cast<bool>(pred(value_));
  }
  template <class P>
  constexpr bool is_none_or(P&& pred) const {
    return !some_ || static_cast<bool>(pred(value_));
  }

  // A borrowed view of the value.
  constexpr Option<const T&> as_ref() const {
    if (!some_) return None;
    return Option<const T&>(value_);
  }
  constexpr Option<T&> as_mut() {
    if (!some_) return None;
    return Option<T&>(value_);
  }

  // Moves the value out, leaving nothing.
  constexpr Option take() {
    Option out(::std::move(*this));
    reset();
    return out;
  }

  template <class... A>
  constexpr T& emplace(A&&... a) {
    reset();
    if constexpr (::std::is_trivially_copyable_v<T> &&
                  ::std::is_trivially_default_constructible_v<T>) {
      // Placement new is not allowed in constant evaluation; assigning a
      // member of a union of trivial types starts its lifetime.
      if (__builtin_is_constant_evaluated()) {
        value_ = T(::std::forward<A>(a)...);
        some_ = true;
        return value_;
      }
    }
    ::new (static_cast<void*>(&value_)) T(::std::forward<A>(a)...);
    some_ = true;
    return value_;
  }
  constexpr void reset() {
    if (some_) {
      if constexpr (!::std::is_trivially_destructible_v<T>) value_.~T();
      some_ = false;
    }
  }

  // `f(value)` as an Option, or nothing.
  template <class F>
  auto map(F&& f) && -> Option<::std::invoke_result_t<F, T&&>> {
    if (!some_) return None;
    return f(take_value());
  }
  template <class F>
  auto map(F&& f) const& -> Option<::std::invoke_result_t<F, const T&>> {
    if (!some_) return None;
    return f(value_);
  }
  // `f(value)`, or `fallback` / `fallback_fn()` when there is nothing.
  template <class U, class F>
  auto map_or(U&& fallback, F&& f) && -> ::std::invoke_result_t<F, T&&> {
    if (!some_) return ::std::forward<U>(fallback);
    return f(take_value());
  }
  template <class U, class F>
  auto map_or(U&& fallback, F&& f) const& -> ::std::invoke_result_t<F, const T&> {
    if (!some_) return ::std::forward<U>(fallback);
    return f(value_);
  }
  template <class D, class F>
  auto map_or_else(D&& fallback_fn, F&& f) && -> ::std::invoke_result_t<F, T&&> {
    if (!some_) return fallback_fn();
    return f(take_value());
  }
  // `f(value)`, itself an Option, or nothing.
  template <class F>
  auto and_then(F&& f) && -> ::std::invoke_result_t<F, T&&> {
    if (!some_) return None;
    return f(take_value());
  }
  template <class F>
  auto and_then(F&& f) const& -> ::std::invoke_result_t<F, const T&> {
    if (!some_) return None;
    return f(value_);
  }
  // This value, or the Option `f()` makes.
  template <class F>
  Option or_else(F&& f) && {
    if (some_) return ::std::move(*this);
    return f();
  }
  template <class F>
  Option or_else(F&& f) const& {
    if (some_) return *this;
    return f();
  }
  // The value when `pred(value)` holds, else nothing.
  template <class P>
  Option filter(P&& pred) && {
    if (some_ && static_cast<bool>(pred(static_cast<const T&>(value_)))) return ::std::move(*this);
    return None;
  }
  // Calls `f(value)` when there is one, and passes the Option on.
  template <class F>
  Option inspect(F&& f) && {
    if (some_) f(static_cast<const T&>(value_));
    return ::std::move(*this);
  }
  // `Ok(value)`, or `Err(error)` / `Err(error_fn())` when there is nothing.
  // (Result is complete wherever these are used: they need its header.)
  template <class E>
  auto ok_or(E&& error) && {
    using R = typename result_of_ok_or<::std::decay_t<E>>::type;
    if (some_) return R(result::OkValue<T>{take_value()});
    return R(result::ErrValue<::std::decay_t<E>>{::std::forward<E>(error)});
  }
  template <class E>
  auto ok_or(E&& error) const& {
    return Option(*this).ok_or(::std::forward<E>(error));
  }
  template <class F>
  auto ok_or_else(F&& error_fn) && {
    using E = ::std::decay_t<::std::invoke_result_t<F>>;
    using R = typename result_of_ok_or<E>::type;
    if (some_) return R(result::OkValue<T>{take_value()});
    return R(result::ErrValue<E>{error_fn()});
  }

  friend bool operator==(const Option& a, const Option& b) {
    if (a.some_ != b.some_) return false;
    return !a.some_ || a.value_ == b.value_;
  }
  friend bool operator==(const Option& a, NoneType) { return !a.some_; }
  // Nothing comes before every value; two values compare as themselves.
  friend auto operator<=>(const Option& a,
                          const Option& b) requires ::std::three_way_comparable<T> {
    using R = ::std::compare_three_way_result_t<T>;
    if (a.some_ && b.some_) return R(a.value_ <=> b.value_);
    return R(a.some_ <=> b.some_);
  }
  friend ::std::strong_ordering operator<=>(const Option& a, NoneType) {
    return a.some_ ? ::std::strong_ordering::greater : ::std::strong_ordering::equal;
  }

 private:
  constexpr T take_value() {
    T v(::std::move(value_));
    reset();
    return v;
  }
  // Result<T, E>, named late so that this header need not include result.h.
  template <class E, class TT = T>
  struct result_of_ok_or {
    using type = result::Result<TT, E>;
  };
};

// A borrowed value or nothing: one pointer, null meaning nothing.
template <class T>
class Option<T&> {
 public:
  constexpr Option() noexcept : ptr_(nullptr) {}
  constexpr Option(NoneType) noexcept : ptr_(nullptr) {}
  constexpr Option(T& v) noexcept : ptr_(&v) {}

  constexpr bool is_some() const { return ptr_ != nullptr; }
  constexpr bool is_none() const { return ptr_ == nullptr; }
  explicit constexpr operator bool() const { return ptr_ != nullptr; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  T& unwrap(const Location& loc = Location::caller()) const {
    if (!ptr_) unwrap_failed(loc);
    return *ptr_;
  }
  T& expect(Str msg, const Location& loc = Location::caller()) const {
    if (!ptr_) expect_failed(msg, loc);
    return *ptr_;
  }
  friend bool operator==(const Option& a, NoneType) { return a.ptr_ == nullptr; }

  template <class F>
  auto map(F&& f) const -> Option<::std::invoke_result_t<F, T&>> {
    if (!ptr_) return None;
    return f(*ptr_);
  }
  template <class F>
  auto and_then(F&& f) const -> ::std::invoke_result_t<F, T&> {
    if (!ptr_) return None;
    return f(*ptr_);
  }
  template <class P>
  bool is_some_and(P&& pred) const {
    return ptr_ && static_cast<bool>(pred(*ptr_));
  }
  // A copy of the referred-to value.
  Option<::std::remove_const_t<T>> cloned() const {
    if (!ptr_) return None;
    return Option<::std::remove_const_t<T>>(*ptr_);
  }

 private:
  T* ptr_;
};

template <class T>
Option<::std::decay_t<T>> Some(T&& v) {
  return Option<::std::decay_t<T>>(::std::forward<T>(v));
}

}  // namespace nolm::core::option

template <class T>
struct nolm::core::ops::TryTrait<nolm::core::option::Option<T>> {
  static bool is_break(const nolm::core::option::Option<T>& o) { return o.is_none(); }
  static nolm::core::option::NoneType residual(nolm::core::option::Option<T>&&) {
    return nolm::core::option::None;
  }
  static T output(nolm::core::option::Option<T>&& o) { return ::std::move(*o); }
};

template <class T>
struct nolm::core::mem::TriviallyRelocatable<nolm::core::option::Option<T>>
    : ::std::bool_constant<nolm::core::mem::is_trivially_relocatable_v<T>> {};

namespace nolm {
using core::option::None;
using core::option::NoneType;
using core::option::Option;
using core::option::Some;
}  // namespace nolm
