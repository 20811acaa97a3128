// The exception object that carries a panic through the platform unwinder.
//
//   offset  width  field
//        0      8  exception class: the bytes "QYX\0NOLM"
//        8      8  cleanup function: `panic::exception_cleanup`
//       16     16  two words private to the unwinder (0 at the raise)
//       32      8  canary: the address of a static byte of this library
//       40     16  cause: the boxed panic payload (data, vtable)
//
// The first 32 bytes are the unwinder's exception header. The object is
// 56 bytes with 8-byte alignment, allocated with `__nolm_alloc`, and owned
// by the unwinder between the raise and the catch. The class marks the
// library's panics among other languages' exceptions; the canary tells this
// copy of the library from another one in the same process, which uses the
// same class.
#pragma once

#include <cstddef>

#include "alloc/src/boxed_any.h"
#include "core/src/api.h"
#include "core/src/primitive.h"

struct _Unwind_Exception;

namespace nolm::panic_unwind::imp {

// "QYX\0NOLM" read as a little-endian word, so the bytes lie in this order.
inline constexpr u64 EXCEPTION_CLASS = u64('Q') | u64('Y') << 8 | u64('X') << 16 | u64('\0') << 24 |
                                       u64('N') << 32 | u64('O') << 40 | u64('L') << 48 |
                                       u64('M') << 56;

// Layout-compatible with the unwinder's header, but without its 16-byte
// alignment, so the whole object is 56 bytes.
struct UnwindHeader {
  u64 exception_class;
  void (*exception_cleanup)(int reason, _Unwind_Exception* exception);
  u64 private_1;
  u64 private_2;
};

struct Exception {
  UnwindHeader header;
  const u8* canary;
  ::nolm::alloc::boxed::RawBoxAny cause;
};
static_assert(sizeof(Exception) == 56 && alignof(Exception) == 8);
static_assert(offsetof(Exception, header.exception_cleanup) == 8);
static_assert(offsetof(Exception, header.private_1) == 16);
static_assert(offsetof(Exception, canary) == 32);
static_assert(offsetof(Exception, cause) == 40);

// The address every exception raised by this library carries as canary.
NOLM_API const u8* canary();

// Takes the exception apart: checks it is this library's own panic (else
// the foreign-exception abort), frees the object and returns the cause.
NOLM_API ::nolm::alloc::boxed::RawBoxAny cleanup(_Unwind_Exception* exception);

}  // namespace nolm::panic_unwind::imp

namespace nolm::panic_unwind::imp::panic {

// Raises `payload` as a panic. Returns only when unwinding could not start,
// with the unwinder's reason code (the object is then left to the abort
// that follows).
NOLM_API u32 raise(::nolm::alloc::boxed::BoxAny payload);

// Called by the unwinder when another runtime deletes a panic instead of
// rethrowing it: drops the payload and aborts "Nolm panics must be
// rethrown".
[[noreturn]] NOLM_API void exception_cleanup(int reason, _Unwind_Exception* exception);

}  // namespace nolm::panic_unwind::imp::panic
