// The personality routine of the library's frames.
//
// The platform unwinder calls `nolm_eh_personality` for every frame whose
// unwinding information names it, twice per exception: in the search phase
// to find the frame that catches, then in the cleanup phase to run landing
// pads on the way there. The frame's LSDA decides the action (see
// dwarf/eh.h); the class of the exception is not looked at, so foreign
// exceptions pass cleanup-only frames like panics do, and catching frames
// sort them out in `__nolm_panic_cleanup`.
//
//   action      search phase          cleanup phase
//   None        continue              continue
//   Cleanup     continue              install the pad
//   Catch       handler found         install the pad
//   Filter      handler found         install the pad (continue if forced)
//   Terminate   fatal phase-1 error   fatal phase-2 error
//   bad table   fatal phase-1 error   fatal phase-1 error
//
// An installed pad gets the exception pointer in register 0 and 0 in
// register 1.
#pragma once

#include <unwind.h>

#include "core/src/api.h"
#include "core/src/primitive.h"

extern "C" NOLM_API _Unwind_Reason_Code nolm_eh_personality(int version, _Unwind_Action actions,
                                                            nolm::u64 exception_class,
                                                            struct _Unwind_Exception* exception,
                                                            struct _Unwind_Context* context);
