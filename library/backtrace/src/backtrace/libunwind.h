// Walking the stack with the platform unwinder.
//
// `trace(cb)` calls `cb(frame)` for every frame of the calling thread's
// stack, innermost first, until `cb` returns false or the stack ends. A
// `Frame` seen during the walk is live: it wraps the unwinder's context and
// reads the instruction pointer, the canonical frame address and the start
// of the enclosing function on demand. `clone()` copies those three words
// into a record that outlives the walk (what a captured backtrace keeps).
//
// The unwinder calls back through C frames, which a panic must not cross:
// a panic escaping `cb` meets the `Bomb` guard of `trace_fn`, which turns
// it into the non-unwinding panic "cannot panic during the backtrace
// function".
#pragma once

#include <unwind.h>

#include <utility>

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std::backtrace_engine::backtrace::libunwind {

class Frame {
 public:
  // A live frame of the walk in progress.
  explicit Frame(_Unwind_Context* ctx) : ctx_(ctx), ip_(0), sp_(0), symbol_address_(0) {}
  // A cloned record.
  Frame(usize ip, usize sp, usize symbol_address)
      : ctx_(nullptr), ip_(ip), sp_(sp), symbol_address_(symbol_address) {}
  // A cloned record whose function start is looked up when first asked
  // for (the lookup costs as much as stepping through the frame again).
  static Frame lazy(usize ip, usize sp) { return Frame(ip, sp, UNKNOWN); }

  NOLM_API usize ip() const;
  NOLM_API usize sp() const;
  // The first address of the function holding the instruction pointer;
  // 0 when the unwinder does not know it.
  NOLM_API usize symbol_address() const;
  // Whether `symbol_address()` is `start`. For a live frame most answers
  // come without a lookup: the unwinder's context already holds the start
  // of the function whose unwind entry it found at the instruction pointer
  // (`_Unwind_GetRegionStart`), the same entry the lookup would find, so
  // only a frame whose region start is `start` is looked up to confirm.
  // Signal frames, whose entry is found at the pointer itself rather than
  // one byte before it, and a `start` of 0 (which a frame without an entry
  // matches) are always looked up.
  NOLM_API bool starts_at(usize start) const;
  // The three words of this frame as a record that outlives the walk.
  Frame clone() const { return Frame(ip(), sp(), symbol_address()); }
  // The same, the function start left to be looked up on demand.
  Frame clone_lazy() const {
    // Read straight from the unwinder here: this runs for every frame of
    // a capture.
    if (ctx_ != nullptr) {
      return lazy(static_cast<usize>(_Unwind_GetIP(ctx_)),
                  static_cast<usize>(_Unwind_GetCFA(ctx_)));
    }
    return lazy(ip_, sp_);
  }

 private:
  static constexpr usize UNKNOWN = ~usize{0};

  _Unwind_Context* ctx_;
  usize ip_;
  usize sp_;
  mutable usize symbol_address_;
};

// The callback of a walk: false stops it.
using TraceFn = bool (*)(void* data, const Frame& frame);

// Wraps the unwinder's context and calls the walk's callback.
// `_URC_NO_REASON` continues, `_URC_FAILURE` stops.
_Unwind_Reason_Code trace_fn(_Unwind_Context* ctx, void* arg);

// Walks the stack; see the top of this file.
NOLM_API void trace_raw(TraceFn cb, void* data);

template <class F>
void trace(F&& cb) {
  using F0 = ::std::remove_reference_t<F>;
  trace_raw([](void* data, const Frame& frame) -> bool { return (*static_cast<F0*>(data))(frame); },
            &cb);
}

}  // namespace nolm::std::backtrace_engine::backtrace::libunwind

namespace nolm::std::backtrace_engine::backtrace {
using libunwind::Frame;
using libunwind::trace;
}  // namespace nolm::std::backtrace_engine::backtrace
