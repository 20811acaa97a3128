// Printing the current stack, and the lock every backtrace operation holds.
//
// `LOCK` serialises stack printing, capture and symbol resolution (the
// symboliser's caches are unsynchronised). Its poison flag is ignored: it
// guards no data. `lock()` returns the guard, `BacktraceLock`, whose
// `print` writes the current thread's stack:
//
//   stack backtrace:
//      0: frame
//                at ./src/file.cpp:10:3
//      ...
//   note: Some details are omitted, run with `NOLM_BACKTRACE=full` for a verbose backtrace.
//
// Short form trims the stack to the frames between the two marker
// functions: everything up to and including the last symbol that contains
// "__nolm_end_short_backtrace" is hidden, printing stops at a symbol that
// contains "__nolm_begin_short_backtrace", and resumes at a later end
// marker, announcing the hidden run with "      [... omitted N frames ...]"
// (the first run, the panic machinery, is left out silently). Short form
// stops after `MAX_NB_FRAMES` + 1 frames. Full form prints every frame with
// its address and no note.
//
// `output_filename` is the path printer: in Short form a file under the
// current directory prints as "./" and the rest of its path.
#pragma once

#include <utility>

#include "backtrace/src/print.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/dyn_write.h"
#include "std/src/io/error.h"
#include "std/src/sync/poison/mutex.h"

namespace nolm::std::sys::backtrace {

using backtrace_engine::print::BytesOrWideString;
using backtrace_engine::print::PrintFmt;

// Short form stops walking once the frame index passes this.
inline constexpr usize MAX_NB_FRAMES = 100;

NOLM_API extern ::nolm::std::sync::Mutex<Unit> LOCK;

class BacktraceLock {
 public:
  explicit BacktraceLock(::nolm::std::sync::MutexGuard<Unit> guard) : guard_(::std::move(guard)) {}

  // Writes the current stack to `w`; the first output error stops the walk
  // and is returned.
  NOLM_API io::Result<Unit> print(io::DynWrite w, PrintFmt format);

 private:
  ::nolm::std::sync::MutexGuard<Unit> guard_;
};

NOLM_API BacktraceLock lock();

// Prints a file name; see the top of this file.
NOLM_API core::fmt::Result output_filename(core::fmt::Formatter& f, BytesOrWideString file,
                                           PrintFmt format, Option<Slice<const u8>> cwd);

// The frame that short backtraces start after: everything above it is the
// panic machinery. It only calls `f` and must stay a frame of its own.
template <class F>
[[gnu::noinline]] void __nolm_end_short_backtrace(F&& f) {
  ::std::forward<F>(f)();
  // Keeps the call from becoming a tail call, which would drop this frame.
  asm volatile("" ::: "memory");
}

}  // namespace nolm::std::sys::backtrace
