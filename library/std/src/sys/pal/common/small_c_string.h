// Handing a byte string to the C library as a temporary C string.
//
// `run_with_cstr(bytes, f)` calls `f(CStr)` with a NUL-terminated copy of
// `bytes` and returns its I/O result. Up to 383 bytes of text are copied
// into a 384-byte buffer on the stack (no allocation); longer ones go to
// `run_with_cstr_allocating`, which builds a heap `CString` that is released
// when the closure returns or unwinds. Either way a 0 byte in `bytes` gives
// the static error "file name contained an unexpected NUL byte"
// (InvalidInput) and `f` is not called.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/ffi/c_str.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::pal::common::small_c_string {

// The size of the stack buffer, terminator included.
inline constexpr usize MAX_STACK_ALLOCATION = 384;

// The result type of the closure (an io::Result<T>).
template <class F>
using CStrResult = ::std::invoke_result_t<F&, ::nolm::alloc::ffi::CStr>;

inline io::Error nul_in_file_name() {
  return io::Error::const_error(io::error::NUL_IN_FILE_NAME);
}

// The heap path: a `CString` copy of `bytes`.
template <class F>
CStrResult<F> run_with_cstr_allocating(Slice<const u8> bytes, F& f) {
  auto built = ::nolm::alloc::ffi::CString::new_(bytes);
  if (built.is_err()) return Err(nul_in_file_name());  // the NulError's bytes are dropped here
  const ::nolm::alloc::ffi::CString& owned = built.value();
  return f(owned.as_c_str());
}

template <class F>
CStrResult<F> run_with_cstr(Slice<const u8> bytes, F&& f) {
  if (bytes.len >= MAX_STACK_ALLOCATION) return run_with_cstr_allocating(bytes, f);
  // Only the text and its terminator are written; the rest stays unset.
  u8 buf[MAX_STACK_ALLOCATION];
  if (bytes.len != 0) __builtin_memcpy(buf, bytes.ptr, bytes.len);
  buf[bytes.len] = 0;
  auto checked = ::nolm::alloc::ffi::CStr::from_bytes_with_nul(Slice<const u8>(buf, bytes.len + 1));
  if (checked.is_err()) return Err(nul_in_file_name());
  return f(checked.value());
}

template <class F>
CStrResult<F> run_with_cstr(Str text, F&& f) {
  return run_with_cstr(Slice<const u8>(text.bytes(), text.len), ::std::forward<F>(f));
}

}  // namespace nolm::std::sys::pal::common::small_c_string

namespace nolm::std::sys::pal::common {
using small_c_string::MAX_STACK_ALLOCATION;
using small_c_string::run_with_cstr;
using small_c_string::run_with_cstr_allocating;
}  // namespace nolm::std::sys::pal::common
