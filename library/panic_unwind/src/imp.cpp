// Raising panics through the platform unwinder and taking them apart again.

#include "panic_unwind/src/imp.h"

#include <unwind.h>

#include "alloc/src/alloc.h"
#include "core/src/panicking.h"
#include "lang/try.h"
#include "panic_unwind/src/lib.h"

namespace nolm::panic_unwind::imp {

namespace {

// Only its address matters: it is unique to this copy of the library.
const u8 CANARY = 0;

Exception* as_exception(_Unwind_Exception* exception) {
  return reinterpret_cast<Exception*>(exception);
}

}  // namespace

const u8* canary() {
  return &CANARY;
}

::nolm::alloc::boxed::RawBoxAny cleanup(_Unwind_Exception* exception) {
  Exception* e = as_exception(exception);
  if (e->header.exception_class != EXCEPTION_CLASS) {
    // Another language's exception: its owner frees it.
    _Unwind_DeleteException(exception);
    __nolm_foreign_exception();
  }
  // Same class from another copy of this library: its object layout and
  // allocator are not ours to rely on.
  if (e->canary != &CANARY) __nolm_foreign_exception();
  const ::nolm::alloc::boxed::RawBoxAny cause = e->cause;
  __nolm_dealloc(e, sizeof(Exception), alignof(Exception));
  return cause;
}

}  // namespace nolm::panic_unwind::imp

namespace nolm::panic_unwind::imp::panic {

u32 raise(::nolm::alloc::boxed::BoxAny payload) {
  void* block = __nolm_alloc(sizeof(Exception), alignof(Exception));
  if (block == nullptr) {
    alloc::alloc::handle_alloc_error(Layout{sizeof(Exception), alignof(Exception)});
  }
  auto* e = static_cast<Exception*>(block);
  e->header.exception_class = EXCEPTION_CLASS;
  e->header.exception_cleanup = &exception_cleanup;
  e->header.private_1 = 0;
  e->header.private_2 = 0;
  e->canary = &CANARY;
  e->cause = ::std::move(payload).into_raw();
  return u32(_Unwind_RaiseException(reinterpret_cast<_Unwind_Exception*>(e)));
}

namespace {

void drop_exception(void* data) {
  Exception* e = static_cast<Exception*>(data);
  const ::nolm::alloc::boxed::RawBoxAny cause = e->cause;
  __nolm_dealloc(e, sizeof(Exception), alignof(Exception));
  ::nolm::alloc::boxed::BoxAny::from_raw(cause);  // destroyed here
}

// A panic out of the payload's destructor cannot unwind into the runtime
// that is deleting the exception.
void drop_panicked(void*, void*) {
  core::panicking::panic_cannot_unwind();
}

}  // namespace

void exception_cleanup(int, _Unwind_Exception* exception) {
  (void)__nolm_try(&drop_exception, exception, &drop_panicked);
  __nolm_drop_panic();
}

}  // namespace nolm::panic_unwind::imp::panic

extern "C" nolm::alloc::boxed::RawBoxAny __nolm_panic_cleanup(void* exception) {
  return nolm::panic_unwind::imp::cleanup(static_cast<_Unwind_Exception*>(exception));
}

extern "C" void __nolm_drop_panic() {
  constexpr char text[] = "Nolm panics must be rethrown";
  __nolm_rtabort(text, sizeof text - 1);
}

extern "C" void __nolm_foreign_exception() {
  constexpr char text[] = "Nolm cannot catch foreign exceptions";
  __nolm_rtabort(text, sizeof text - 1);
}

extern "C" nolm::u32 __nolm_start_panic(nolm::PanicPayload* payload) {
  return nolm::panic_unwind::imp::panic::raise(
      nolm::alloc::boxed::BoxAny::from_raw(payload->take_box()));
}
