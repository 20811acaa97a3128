#include "backtrace/src/backtrace/libunwind.h"

#include "core/src/panicking.h"

namespace nolm::std::backtrace_engine::backtrace::libunwind {

namespace {

// Armed while the walk's callback runs. When a panic unwinds through the
// callback's frame, the destructor runs with the guard still armed and
// ends the process: unwinding on into the unwinder's own C frames is not
// allowed.
struct Bomb {
  bool enabled = true;
  ~Bomb() {
    if (enabled) core::panicking::panic_nounwind("cannot panic during the backtrace function");
  }
};

// The unwinder's "stop" answer; the x86-64 header has no name for 9.
constexpr _Unwind_Reason_Code URC_FAILURE = static_cast<_Unwind_Reason_Code>(9);

struct Walk {
  TraceFn cb;
  void* data;
};

}  // namespace

usize Frame::ip() const {
  if (ctx_ == nullptr) return ip_;
  return static_cast<usize>(_Unwind_GetIP(ctx_));
}

usize Frame::sp() const {
  if (ctx_ == nullptr) return sp_;
  return static_cast<usize>(_Unwind_GetCFA(ctx_));
}

usize Frame::symbol_address() const {
  if (ctx_ == nullptr) {
    if (symbol_address_ == UNKNOWN) {
      symbol_address_ =
          reinterpret_cast<usize>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(ip_)));
    }
    return symbol_address_;
  }
  return reinterpret_cast<usize>(
      _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(_Unwind_GetIP(ctx_))));
}

bool Frame::starts_at(usize start) const {
  if (ctx_ != nullptr && start != 0) {
    int signal_frame = 0;
    (void)_Unwind_GetIPInfo(ctx_, &signal_frame);
    if (signal_frame == 0 && static_cast<usize>(_Unwind_GetRegionStart(ctx_)) != start) {
      return false;
    }
  }
  return symbol_address() == start;
}

_Unwind_Reason_Code trace_fn(_Unwind_Context* ctx, void* arg) {
  Walk* walk = static_cast<Walk*>(arg);
  Frame frame(ctx);
  Bomb bomb;
  bool keep_going = walk->cb(walk->data, frame);
  bomb.enabled = false;
  return keep_going ? _URC_NO_REASON : URC_FAILURE;
}

void trace_raw(TraceFn cb, void* data) {
  Walk walk{cb, data};
  _Unwind_Backtrace(&trace_fn, &walk);
}

}  // namespace nolm::std::backtrace_engine::backtrace::libunwind
