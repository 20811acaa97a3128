// Raw descriptor numbers and the conversions between owners and numbers.
//
// A `RawFd` is a plain number: it owns nothing and says nothing about
// whether the descriptor is open. The conversions are member functions of
// the descriptor-owning types, named by these concepts:
//
//   AsRawFd    t.as_raw_fd()        lends the number; the owner keeps it
//   IntoRawFd  move(t).into_raw_fd() gives the number up without closing it
//   FromRawFd  T::from_raw_fd(fd)   takes ownership of an open number;
//                                   -1 panics with "fd != -1"
//   AsFd       t.as_fd()            lends it as a `BorrowedFd` (owned.h)
//
// The free functions below forward to the members, for generic callers.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/primitive.h"

namespace nolm::std::os::fd {

using RawFd = i32;
static_assert(sizeof(RawFd) == 4);

template <class T>
concept AsRawFd = ::std::is_same_v<decltype(::std::declval<const T&>().as_raw_fd()), RawFd>;

template <class T>
concept IntoRawFd = ::std::is_same_v<decltype(::std::declval<T&&>().into_raw_fd()), RawFd>;

template <class T>
concept FromRawFd = ::std::is_same_v<decltype(T::from_raw_fd(RawFd{})), T>;

template <AsRawFd T>
RawFd as_raw_fd(const T& t) {
  return t.as_raw_fd();
}

template <IntoRawFd T>
RawFd into_raw_fd(T&& t) {
  return ::std::move(t).into_raw_fd();
}

template <FromRawFd T>
T from_raw_fd(RawFd fd) {
  return T::from_raw_fd(fd);
}

}  // namespace nolm::std::os::fd
