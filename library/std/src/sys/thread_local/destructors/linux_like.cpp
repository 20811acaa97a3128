// Thread-exit destructors through the C library, or the fallback list.

#include "std/src/sys/thread_local/destructors.h"

// Present in every C library this library supports in practice, but looked
// up weakly: when it is missing the fallback list does the work.
extern "C" int __cxa_thread_atexit_impl(void (*dtor)(void*), void* obj, void* dso_symbol)
    __attribute__((weak));

// This shared object's DSO handle (from the C runtime's start files). The C
// library keeps the object loaded while destructors registered with it are
// pending.
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace nolm::std::sys::thread_local_::destructors::linux_like {

void register_(void* addr, Dtor dtor) {
  if (__cxa_thread_atexit_impl != nullptr) {
    __cxa_thread_atexit_impl(dtor, addr, &__dso_handle);
    return;
  }
  list::register_(addr, dtor);
}

}  // namespace nolm::std::sys::thread_local_::destructors::linux_like
