// The personality routine over the platform unwinder's frame context.

#include "std/src/sys/personality/gcc.h"

#include "std/src/sys/personality/dwarf/eh.h"

namespace {

using nolm::usize;
using nolm::std::sys::personality::dwarf::eh::EHAction;
using nolm::std::sys::personality::dwarf::eh::EHContext;

// The registers that carry the exception into a landing pad.
constexpr int UNWIND_DATA_REG_0 = 0;  // %rax: the exception pointer
constexpr int UNWIND_DATA_REG_1 = 1;  // %rdx: the selector, unused

usize text_start(void* env) {
  return usize(_Unwind_GetTextRelBase(static_cast<_Unwind_Context*>(env)));
}
usize data_start(void* env) {
  return usize(_Unwind_GetDataRelBase(static_cast<_Unwind_Context*>(env)));
}

}  // namespace

extern "C" _Unwind_Reason_Code nolm_eh_personality(int version, _Unwind_Action actions,
                                                   nolm::u64 exception_class,
                                                   _Unwind_Exception* exception,
                                                   _Unwind_Context* context) {
  if (version != 1) return _URC_FATAL_PHASE1_ERROR;

  const auto* lsda = static_cast<const nolm::u8*>(_Unwind_GetLanguageSpecificData(context));
  int ip_before_instruction = 0;
  usize ip = usize(_Unwind_GetIPInfo(context, &ip_before_instruction));
  // A return address points after the call; step back into it so the
  // lookup sees the call's own range.
  if (!ip_before_instruction) ip -= 1;
  const EHContext eh_context{ip, usize(_Unwind_GetRegionStart(context)), &text_start, &data_start,
                             context};

  auto found = nolm::std::sys::personality::dwarf::eh::find_eh_action(lsda, eh_context);
  if (found.is_err()) return _URC_FATAL_PHASE1_ERROR;
  const EHAction action = found.value();

  if (actions & _UA_SEARCH_PHASE) {
    switch (action.kind) {
      case EHAction::Kind::None:
      case EHAction::Kind::Cleanup:
        return _URC_CONTINUE_UNWIND;
      case EHAction::Kind::Catch:
      case EHAction::Kind::Filter:
        return _URC_HANDLER_FOUND;
      case EHAction::Kind::Terminate:
        return _URC_FATAL_PHASE1_ERROR;
    }
    return _URC_FATAL_PHASE1_ERROR;
  }

  switch (action.kind) {
    case EHAction::Kind::None:
      return _URC_CONTINUE_UNWIND;
    case EHAction::Kind::Filter:
      // A forced unwind (thread cancellation) is not stopped by a filter.
      if (actions & _UA_FORCE_UNWIND) return _URC_CONTINUE_UNWIND;
      [[fallthrough]];
    case EHAction::Kind::Cleanup:
    case EHAction::Kind::Catch:
      _Unwind_SetGR(context, UNWIND_DATA_REG_0, _Unwind_Ptr(exception));
      _Unwind_SetGR(context, UNWIND_DATA_REG_1, 0);
      _Unwind_SetIP(context, action.pad);
      return _URC_INSTALL_CONTEXT;
    case EHAction::Kind::Terminate:
      return _URC_FATAL_PHASE2_ERROR;
  }
  return _URC_FATAL_PHASE2_ERROR;
}
