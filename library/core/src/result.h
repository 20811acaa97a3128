// `Result<T, E>`: a value or an error.
//
// Built from `Ok(value)` / `Ok()` (for `Result<Unit, E>`) and `Err(error)`,
// which convert to any `Result` whose types accept them. `NOLM_TRY(r)`
// returns the error from the enclosing function. `unwrap`/`expect` on an
// error panic with the error's `Debug` form at the caller's location.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/ops/try.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::result {

// Panics with `msg`, ": " and the error's Debug form (`debug` applied to
// `error`).
[[noreturn]] NOLM_API NOLM_COLD void unwrap_failed(Str msg, const void* error, fmt::FmtFn debug,
                                                   const Location& loc);

// Carries a success value before the full Result type is known: `Ok(5)` knows only that it holds
// an int, and the conversion into a Result supplies the error type. ErrValue does the same for the
// other side, and the two distinct wrappers keep `Result<T, T>` unambiguous.
template <class T>
struct OkValue {
  T value;
};
template <class E>
struct ErrValue {
  E error;
};

// The decay makes the wrapper own its value: an lvalue is copied in, an rvalue is moved in, and a
// string literal becomes a `const char*`, not an array.
template <class T>
OkValue<::std::decay_t<T>> Ok(T&& v) {
  return {::std::forward<T>(v)};
}
inline OkValue<Unit> Ok() {
  return {Unit{}};
}
template <class E>
ErrValue<::std::decay_t<E>> Err(E&& e) {
  return {::std::forward<E>(e)};
}

// A tagged union without a default constructor, so each Result starts as a value or an error. T
// and E are union members and cannot be references or void; use Unit for "no value".
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit, so a function can write `return Ok(x);`. The test is constructibility, so explicit
  // constructors of T are accepted, and the parenthesised initialisation allows narrowing:
  // `Ok(300)` stored in a `Result<u8, E>` becomes 44 (300 - 256).
  template <class U>
  requires ::std::is_constructible_v<T, U&&> Result(OkValue<U>&& v) : ok_(true) {
    ::new (static_cast<void*>(&value_)) T(::std::move(v.value));
  }
  template <class U>
  requires ::std::is_constructible_v<E, U&&> Result(ErrValue<U>&& e) : ok_(false) {
    ::new (static_cast<void*>(&error_)) E(::std::move(e.error));
  }
  // The flag is copied first and then selects which union member to construct. The body is
  // compiled only when used, so a Result of move-only types works as long as nothing copies it.
  Result(const Result& o) : ok_(o.ok_) {
    if (ok_)
      ::new (static_cast<void*>(&value_)) T(o.value_);
    else
      ::new (static_cast<void*>(&error_)) E(o.error_);
  }
  // The source keeps its flag and a moved-from member, which its own destructor still destroys.
  // Under noexcept, a move constructor of T or E that throws ends the program.
  Result(Result&& o) noexcept : ok_(o.ok_) {
    if (ok_)
      ::new (static_cast<void*>(&value_)) T(::std::move(o.value_));
    else
      ::new (static_cast<void*>(&error_)) E(::std::move(o.error_));
  }
  // Taking `o` by value serves copy and move assignment alike. The copy is finished before the old
  // content is touched, so a copy that throws leaves this Result unchanged, and assigning a Result
  // to itself works.
  Result& operator=(Result o) noexcept {
    destroy();
    // Must come after destroy(), which reads the old flag. When an Ok replaces an Err, ~E runs
    // while the flag is still false; only then does it turn true and the T get built.
    ok_ = o.ok_;
    if (ok_)
      ::new (static_cast<void*>(&value_)) T(::std::move(o.value_));
    else
      ::new (static_cast<void*>(&error_)) E(::std::move(o.error_));
    return *this;
  }
  ~Result() { destroy(); }

  bool is_ok() const { return ok_; }
  bool is_err() const { return !ok_; }

  // Access without a check; the caller tested is_ok / is_err.
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  // Returns a reference into this Result and moves nothing by itself; on a temporary it dangles
  // after the full expression. The rvalue unwrap() returns by value instead.
  T&& value() && { return ::std::move(value_); }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return ::std::move(error_); }

  // On an rvalue the value is moved out; on an lvalue it is referred to.
  T unwrap(const Location& loc = Location::caller()) && {
    // fail() does not return, so the move below is reached only with a live value. E needs a Debug
    // form only where an unwrap or expect is actually used.
    if (!ok_) fail("called `Result::unwrap()` on an `Err` value", loc);
    return ::std::move(value_);
  }
  T& unwrap(const Location& loc = Location::caller()) & {
    if (!ok_) fail("called `Result::unwrap()` on an `Err` value", loc);
    return value_;
  }
  const T& unwrap(const Location& loc = Location::caller()) const& {
    if (!ok_) fail("called `Result::unwrap()` on an `Err` value", loc);
    return value_;
  }
  T expect(Str msg, const Location& loc = Location::caller()) && {
    if (!ok_) fail(msg, loc);
    return ::std::move(value_);
  }
  T& expect(Str msg, const Location& loc = Location::caller()) & {
    if (!ok_) fail(msg, loc);
    return value_;
  }
  const T& expect(Str msg, const Location& loc = Location::caller()) const& {
    if (!ok_) fail(msg, loc);
    return value_;
  }
  E unwrap_err(const Location& loc = Location::caller()) && {
    if (ok_) fail_ok("called `Result::unwrap_err()` on an `Ok` value", loc);
    return ::std::move(error_);
  }
  const E& unwrap_err(const Location& loc = Location::caller()) const& {
    if (ok_) fail_ok("called `Result::unwrap_err()` on an `Ok` value", loc);
    return error_;
  }
  E expect_err(Str msg, const Location& loc = Location::caller()) && {
    if (ok_) fail_ok(msg, loc);
    return ::std::move(error_);
  }
  // The fallback is built by the caller even when it is not needed; unwrap_or_else runs its
  // function only on an error.
  T unwrap_or(T fallback) && { return ok_ ? ::std::move(value_) : ::std::move(fallback); }
  T unwrap_or(T fallback) const& { return ok_ ? value_ : ::std::move(fallback); }
  // The same, under the name C++ programs know.
  T value_or(T fallback) && { return ::std::move(*this).unwrap_or(::std::move(fallback)); }
  T value_or(T fallback) const& { return unwrap_or(::std::move(fallback)); }
  // The value, or what `f(error)` makes of the error.
  template <class F>
  T unwrap_or_else(F&& f) && {
    return ok_ ? ::std::move(value_) : static_cast<T>(f(::std::move(error_)));
  }
  template <class F>
  T unwrap_or_else(F&& f) const& {
    return ok_ ? value_ : static_cast<T>(f(error_));
  }
  T unwrap_or_default() && { return ok_ ? ::std::move(value_) : T(); }

  template <class P>
  bool is_ok_and(P&& pred) const {
    // The short circuit is required: on an error value_ is not alive, so the predicate must not
    // see it.
    return ok_ && static_cast<bool>(pred(value_));
  }
  template <class P>
  bool is_err_and(P&& pred) const {
    return !ok_ && static_cast<bool>(pred(error_));
  }

  // An error is dropped from the answer but stays in this Result until its destructor runs.
  Option<T> ok() && {
    if (ok_) return Option<T>(::std::move(value_));
    return None;
  }
  Option<T> ok() const& {
    if (ok_) return Option<T>(value_);
    return None;
  }
  Option<E> err() && {
    if (!ok_) return Option<E>(::std::move(error_));
    return None;
  }
  Option<E> err() const& {
    if (!ok_) return Option<E>(error_);
    return None;
  }

  // `Ok(f(value))`, or the error unchanged.
  template <class F>
  auto map(F&& f) && -> Result<::std::decay_t<::std::invoke_result_t<F, T&&>>, E> {
    // The target is a different Result type, so the error travels through ErrValue and is rebuilt
    // there; `f` is not called.
    if (!ok_) return ErrValue<E>{::std::move(error_)};
    return OkValue<::std::decay_t<::std::invoke_result_t<F, T&&>>>{f(::std::move(value_))};
  }
  template <class F>
  auto map(F&& f) const& -> Result<::std::decay_t<::std::invoke_result_t<F, const T&>>, E> {
    if (!ok_) return ErrValue<E>{error_};
    return OkValue<::std::decay_t<::std::invoke_result_t<F, const T&>>>{f(value_)};
  }
  // `Err(f(error))`, or the value unchanged.
  template <class F>
  auto map_err(F&& f) && -> Result<T, ::std::decay_t<::std::invoke_result_t<F, E&&>>> {
    if (ok_) return OkValue<T>{::std::move(value_)};
    return ErrValue<::std::decay_t<::std::invoke_result_t<F, E&&>>>{f(::std::move(error_))};
  }
  template <class F>
  auto map_err(F&& f) const& -> Result<T, ::std::decay_t<::std::invoke_result_t<F, const E&>>> {
    if (ok_) return OkValue<T>{value_};
    return ErrValue<::std::decay_t<::std::invoke_result_t<F, const E&>>>{f(error_)};
  }
  // `f(value)` or `fallback` (`fallback_fn(error)`) when there is an error.
  template <class U, class F>
  auto map_or(U&& fallback, F&& f) && -> ::std::invoke_result_t<F, T&&> {
    // The return type comes from `f` alone, and the fallback is converted to it.
    if (!ok_) return ::std::forward<U>(fallback);
    return f(::std::move(value_));
  }
  template <class D, class F>
  auto map_or_else(D&& fallback_fn, F&& f) && -> ::std::invoke_result_t<F, T&&> {
    if (!ok_) return fallback_fn(::std::move(error_));
    return f(::std::move(value_));
  }
  // `f(value)`, itself a Result with the same error type, or the error.
  template <class F>
  auto and_then(F&& f) && -> ::std::invoke_result_t<F, T&&> {
    // The ErrValue converts to whatever Result `f` returns, so that type's error must be
    // constructible from E.
    if (!ok_) return ErrValue<E>{::std::move(error_)};
    return f(::std::move(value_));
  }
  template <class F>
  auto and_then(F&& f) const& -> ::std::invoke_result_t<F, const T&> {
    if (!ok_) return ErrValue<E>{error_};
    return f(value_);
  }
  // The value, or `f(error)`, itself a Result with the same value type.
  template <class F>
  auto or_else(F&& f) && -> ::std::invoke_result_t<F, E&&> {
    if (ok_) return OkValue<T>{::std::move(value_)};
    return f(::std::move(error_));
  }
  template <class F>
  auto or_else(F&& f) const& -> ::std::invoke_result_t<F, const E&> {
    if (ok_) return OkValue<T>{value_};
    return f(error_);
  }
  // Calls `f` with the value (the error) when there is one; passes the
  // Result on.
  template <class F>
  Result inspect(F&& f) && {
    // The const cast keeps `f` from changing or moving out the value that is passed on next.
    if (ok_) f(static_cast<const T&>(value_));
    return ::std::move(*this);
  }
  template <class F>
  Result inspect_err(F&& f) && {
    if (!ok_) f(static_cast<const E&>(error_));
    return ::std::move(*this);
  }

  // Takes part in overload resolution only when both T and E have `==`.
  friend bool operator==(const Result& a, const Result& b) requires
      requires(const T& t, const E& e) {
    static_cast<bool>(t == t);
    static_cast<bool>(e == e);
  }
  {
    // Different flags must settle the answer first, since the comparison below reads the same
    // member on both sides.
    if (a.ok_ != b.ok_) return false;
    return a.ok_ ? static_cast<bool>(a.value_ == b.value_)
                 : static_cast<bool>(a.error_ == b.error_);
  }

 private:
  // Precondition: the error is alive. Its type is erased to an address plus a formatting function,
  // so a single non-template unwrap_failed serves all instantiations.
  [[noreturn]] NOLM_COLD void fail(Str msg, const Location& loc) const {
    unwrap_failed(msg, &error_, &fmt::thunk<fmt::Debug, E>, loc);
  }
  // The mirror of fail() for unwrap_err and expect_err: here the value is alive and is printed, so
  // T needs a Debug form.
  [[noreturn]] NOLM_COLD void fail_ok(Str msg, const Location& loc) const {
    unwrap_failed(msg, &value_, &fmt::thunk<fmt::Debug, T>, loc);
  }
  // Leaves the flag unchanged and the union without a live member, so the caller must either be
  // ending the Result's life or construct a new member at once.
  void destroy() {
    if (ok_)
      value_.~T();
    else
      error_.~E();
  }

  bool ok_;
  // ok_ alone tells which member is alive; the union neither constructs nor destroys them itself,
  // hence the placement news and explicit destructor calls above. Both share storage sized for the
  // larger one.
  union {
    T value_;
    E error_;
  };
};

}  // namespace nolm::core::result

// Both residual() and output() are unchecked and move out of `r`, so is_break() must be asked
// first and only the matching one called.
template <class T, class E>
struct nolm::core::ops::TryTrait<nolm::core::result::Result<T, E>> {
  static bool is_break(const nolm::core::result::Result<T, E>& r) { return r.is_err(); }
  // Returning the bare ErrValue, not a Result, lets the error leave a function whose value type
  // differs: an error from a `Result<u32, E>` converts to a `Result<Unit, E>`.
  static nolm::core::result::ErrValue<E> residual(nolm::core::result::Result<T, E>&& r) {
    return {::std::move(r).error()};
  }
  static T output(nolm::core::result::Result<T, E>&& r) { return ::std::move(r).value(); }
};

// Either member may be the live one, so a bytewise move is allowed only when both types permit it;
// the flag is a plain bool and moves along with them.
template <class T, class E>
struct nolm::core::mem::TriviallyRelocatable<nolm::core::result::Result<T, E>>
    : ::std::bool_constant<nolm::core::mem::is_trivially_relocatable_v<T> &&
                           nolm::core::mem::is_trivially_relocatable_v<E>> {};

namespace nolm {
using core::result::Err;
using core::result::Ok;
using core::result::Result;
}  // namespace nolm
