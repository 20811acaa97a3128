// Turning system-call results into `io::Result`s.
//
// `cvt(r)`: a result of -1 is the `Os` error of `errno`, read right after
// the call; any other value is returned as it is.
//
// `cvt_r(f)`: calls `f` until it does not fail with EINTR, then converts its
// result like `cvt`. The number of retries is unbounded: an interrupted call
// made no progress, so calling again with the same arguments is always
// right. Used by every wrapper that must not fail with EINTR (opening files,
// `ftruncate`, `fsync`, `accept4`, ...); the raw read and write wrappers do
// not retry and leave that to their callers.
#pragma once

#include <errno.h>

#include <type_traits>

#include "std/src/io/error.h"

namespace nolm::std::sys::pal::unix {

template <class T>
requires ::std::is_signed_v<T> io::Result<T> cvt(T result) {
  if (result == T(-1)) return Err(io::Error::last_os_error());
  return Ok(result);
}

template <class F>
auto cvt_r(F&& f) -> io::Result<decltype(f())> {
  using T = decltype(f());
  for (;;) {
    T result = f();
    if (result != T(-1)) return Ok(result);
    io::Error error = io::Error::last_os_error();
    if (!error.is_interrupted()) return Err(static_cast<io::Error&&>(error));
  }
}

}  // namespace nolm::std::sys::pal::unix
