/*
 * Captures the stack as raw frames and puts off the costly symbol lookup until the frames are read
 * or printed. capture and force_capture pass their own address to create, which walks the stack
 * and notes where the caller's frames begin. Reading or formatting a captured trace goes through
 * resolved(), which forces LazyResolve to fill in names, files and lines. The walk and the lookup
 * both hold the sys::backtrace lock. Display uses the engine's backtrace printer, while Debug
 * writes a list of symbols through the specializations at the end.
 */
#include "std/src/backtrace.h"

#include "backtrace/src/print.h"
#include "backtrace/src/symbolize/symbol.h"
#include "core/src/fmt/builders.h"
#include "core/src/str/converts.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"
#include "std/src/env.h"
#include "std/src/sys/backtrace.h"

namespace nolm::std::backtrace {

::std::atomic<u8> ENABLED{0};

namespace engine = backtrace_engine;
using engine::print::BytesOrWideString;
using engine::print::PrintFmt;

namespace {

// Whether an environment switch is on: set, valid UTF-8 and not "0";
// none when unset or not text. Read under the environment lock, like every
// variable the runtime reads.
Option<bool> switch_value(Str name) {
  Result<::nolm::alloc::string::String, env::VarError> text = env::var(name);
  if (text.is_err()) return None;
  return !(text.value().as_str() == Str("0"));
}

}  // namespace

// ENABLED caches the answer: 0 means not yet read, 1 off and 2 on. Once it is stored, later
// changes to the environment have no effect here. Relaxed order is enough because the byte guards
// no other data; threads racing on the first call each read the environment for themselves.
bool Backtrace::enabled() {
  switch (ENABLED.load(::std::memory_order_relaxed)) {
    case 1:
      return false;
    case 2:
      return true;
    default:
      break;
  }
  Option<bool> on = switch_value("NOLM_LIB_BACKTRACE");
  // The second variable counts only when the first is unset or not text. NOLM_LIB_BACKTRACE=0
  // therefore turns capturing off even with NOLM_BACKTRACE=1.
  if (on.is_none()) on = switch_value("NOLM_BACKTRACE");
  const bool enabled = on.is_some() && *on;
  ENABLED.store(enabled ? 2 : 1, ::std::memory_order_relaxed);
  return enabled;
}

Backtrace Backtrace::capture() {
  if (!enabled()) return Backtrace(BacktraceStatus::Disabled);
  Backtrace bt = create(reinterpret_cast<usize>(&Backtrace::capture));
  // Keeps this frame on the stack: a tail call would hide it from `create`.
  asm volatile("" ::: "memory");
  return bt;
}

Backtrace Backtrace::force_capture() {
  Backtrace bt = create(reinterpret_cast<usize>(&Backtrace::force_capture));
  // As in capture, this keeps the call to create from becoming a tail call; without this frame on
  // the stack, create would find no match for the address it was given.
  asm volatile("" ::: "memory");
  return bt;
}

// Walks the whole stack and records every frame, including those of the capturing machinery. ip is
// the start address of the public function that called, and it serves to find the first frame
// worth showing.
Backtrace Backtrace::create(usize ip) {
  Vec<BacktraceFrame> frames = Vec<BacktraceFrame>::with_capacity(64);
  Option<usize> actual_start;
  {
    // The inner block releases the lock as soon as the walk ends, before the capture is boxed.
    sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
    engine::backtrace::trace([&](const engine::backtrace::Frame& frame) -> bool {
      // Each record keeps the frame's three words; the function start is
      // looked up now only until the capturing function's frame is found,
      // and on demand for the others.
      frames.push(BacktraceFrame{frame.clone_lazy(), Vec<BacktraceSymbol>()});
      if (actual_start.is_none() && frames[frames.len() - 1].frame.symbol_address() == ip) {
        // The length is taken after the push, so it is the index of the next frame: if the
        // capturing function is at index 2, actual_start becomes 3, its caller.
        actual_start = frames.len();
      }
      // Returning true asks for the next frame, so the walk goes on after the match.
      return true;
    });
  }
  if (frames.is_empty()) return Backtrace(BacktraceStatus::Unsupported);
  Backtrace bt(BacktraceStatus::Captured);
  // If no frame matched ip, the start falls back to 0 and nothing is hidden.
  bt.capture_ = ::nolm::alloc::boxed::Box<LazilyResolvedCapture>::make(
      LazyResolve{Capture{::std::move(actual_start).unwrap_or(0), ::std::move(frames)}});
  return bt;
}

// Fills in the symbols of each frame and moves the capture out, so a second call on the same
// object would find it already emptied. The callback may run several times for one address, as
// with inlined functions, and each run appends a symbol. If it never runs, the list stays empty
// and fmt_display prints the bare address.
Capture LazyResolve::operator()() {
  sys::backtrace::BacktraceLock guard = sys::backtrace::lock();
  for (BacktraceFrame& frame : capture.frames) {
    engine::symbolize::resolve(frame.frame.ip(), [&](const engine::symbolize::Symbol& s) {
      BacktraceSymbol symbol;
      Option<Slice<const u8>> name = s.name_bytes();
      // The bytes are copied so that the symbol owns its text beyond the callback.
      if (name.is_some()) symbol.name = Vec<u8>::from(*name);
      Option<Slice<const u8>> file = s.filename_raw();
      if (file.is_some()) symbol.filename = BytesOrWide::bytes(Vec<u8>::from(*file));
      symbol.lineno = s.lineno();
      symbol.colno = s.colno();
      frame.symbols.push(::std::move(symbol));
    });
  }
  return ::std::move(capture);
}

const Capture& Backtrace::resolved() const {
  return (*capture_)->force();
}

usize Backtrace::actual_start() const {
  // Disabled and unsupported traces hold no capture, so there is nothing to resolve; frames()
  // answers with an empty slice for the same reason.
  if (capture_.is_none()) return 0;
  return resolved().actual_start;
}

Slice<const BacktraceFrame> Backtrace::frames() const {
  if (capture_.is_none()) return {};
  return resolved().frames.as_slice();
}

namespace {

// State for the printer's filename callback, which receives it as an untyped pointer. cwd only
// borrows the path bytes, so the PathBuf behind it must outlive the printing.
struct CwdPaths {
  PrintFmt format;
  Option<Slice<const u8>> cwd;

  static core::fmt::Result print(void* data, core::fmt::Formatter& f, BytesOrWideString file) {
    auto* self = static_cast<CwdPaths*>(data);
    return sys::backtrace::output_filename(f, file, self->format, self->cwd);
  }
};

// Returns a view in the printer's form, wide or bytes, without copying; name must outlive it.
BytesOrWideString borrow(const BytesOrWide& name) {
  if (name.is_wide()) return BytesOrWideString::of_wide(name.as_wide().as_slice());
  return BytesOrWideString::of_bytes(name.as_bytes().as_slice());
}

}  // namespace

// Writes the trace through the engine's printer, stopping at the first write error. The alternate
// flag selects the full format. Formatting is what triggers symbol lookup if nothing has asked for
// it before.
core::fmt::Result Backtrace::fmt_display(core::fmt::Formatter& f) const {
  switch (status_) {
    case BacktraceStatus::Unsupported:
      return f.write_str("unsupported backtrace");
    case BacktraceStatus::Disabled:
      return f.write_str("disabled backtrace");
    case BacktraceStatus::Captured:
      break;
  }
  const Capture& capture = resolved();
  const PrintFmt format = f.alternate() ? PrintFmt::Full : PrintFmt::Short;
  io::Result<path::PathBuf> cwd = env::current_dir();
  CwdPaths paths{format, None};
  // If the current directory cannot be read, paths.cwd stays none and printing carries on.
  if (cwd.is_ok()) paths.cwd = cwd.value().as_path().as_u8_slice();
  engine::print::BacktraceFmt bt(f, format, &CwdPaths::print, &paths);

  Slice<const BacktraceFrame> frames = capture.frames.as_slice();
  // The full format shows the capturing machinery too; the short one begins at the caller's frame.
  const usize first = format == PrintFmt::Full ? 0 : capture.actual_start;
  for (usize i = first; i < frames.size(); ++i) {
    const BacktraceFrame& frame = frames[i];
    const usize ip = frame.frame.ip();
    if (frame.symbols.is_empty()) {
      if (bt.frame().print_raw_with_column(ip, nullptr, None, None, None).is_err()) {
        return core::fmt::err();
      }
      continue;
    }
    // Symbols that share a frame are printed one by one with the same ip.
    for (const BacktraceSymbol& s : frame.symbols) {
      Option<engine::symbolize::SymbolName> name;
      if (s.name.is_some()) name.emplace(s.name->as_slice());
      Option<BytesOrWideString> file;
      if (s.filename.is_some()) file = borrow(*s.filename);
      // A null name pointer tells the printer that the symbol has no name. The pointer refers to
      // the local above, which lives until the call is done.
      if (bt.frame()
              .print_raw_with_column(ip, name.is_some() ? &*name : nullptr, file, s.lineno, s.colno)
              .is_err()) {
        return core::fmt::err();
      }
    }
  }
  return core::fmt::ok();
}

namespace {

struct SymbolList {
  const Capture* capture;
};

}  // namespace

// Writes one flat list of symbols, without grouping them by frame. It begins at actual_start
// whatever the formatter's flags, and frames without symbols add no entry.
core::fmt::Result Backtrace::fmt_debug(core::fmt::Formatter& f) const {
  switch (status_) {
    case BacktraceStatus::Unsupported:
      return f.write_str("<unsupported>");
    case BacktraceStatus::Disabled:
      return f.write_str("<disabled>");
    case BacktraceStatus::Captured:
      break;
  }
  const Capture& capture = resolved();
  if (f.write_str("Backtrace ").is_err()) return core::fmt::err();
  core::fmt::DebugList list = f.debug_list();
  Slice<const BacktraceFrame> frames = capture.frames.as_slice();
  for (usize i = capture.actual_start; i < frames.size(); ++i) {
    // A zero instruction pointer names no code, so the frame is left out.
    if (frames[i].frame.ip() == 0) continue;
    for (const BacktraceSymbol& s : frames[i].symbols) list.entry(s);
  }
  return list.finish();
}

}  // namespace nolm::std::backtrace

namespace {

// The name between quotes, file through the short path printer.
struct QuotedName {
  const nolm::Vec<nolm::u8>* bytes;
};
struct QuotedFile {
  const nolm::std::backtrace::BytesOrWide* file;
};

}  // namespace

template <>
struct nolm::core::fmt::Debug<QuotedName> {
  static Result fmt(const QuotedName& n, Formatter& f) {
    nolm::std::backtrace_engine::symbolize::SymbolName name(n.bytes->as_slice());
    return f.write_fmt(NOLM_FORMAT_ARGS("\"{:#}\"", name));
  }
};
template <>
struct nolm::core::fmt::Debug<QuotedFile> {
  // Shortens the path against the current directory, which is looked up anew for each file
  // printed. cwd has to stay in scope until output_filename returns, because dir points into it.
  static Result fmt(const QuotedFile& q, Formatter& f) {
    using nolm::std::backtrace_engine::print::BytesOrWideString;
    using nolm::std::backtrace_engine::print::PrintFmt;
    nolm::std::io::Result<nolm::std::path::PathBuf> cwd = nolm::std::env::current_dir();
    nolm::Option<nolm::Slice<const nolm::u8>> dir;
    if (cwd.is_ok()) dir = cwd.value().as_path().as_u8_slice();
    BytesOrWideString file = q.file->is_wide()
                                 ? BytesOrWideString::of_wide(q.file->as_wide().as_slice())
                                 : BytesOrWideString::of_bytes(q.file->as_bytes().as_slice());
    if (f.write_str("\"").is_err()) return err();
    if (nolm::std::sys::backtrace::output_filename(f, file, PrintFmt::Short, dir).is_err()) {
      return err();
    }
    return f.write_str("\"");
  }
};

// Produces text such as { fn: "main", file: "src/a.cpp", line: 12 }. A missing name becomes
// <unknown>, a missing file or line is dropped together with its label, and the column is not
// shown.
nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::backtrace::BacktraceSymbol>::fmt(
    const nolm::std::backtrace::BacktraceSymbol& s, Formatter& f) {
  if (f.write_str("{ ").is_err()) return err();
  if (s.name.is_some()) {
    if (f.write_fmt(NOLM_FORMAT_ARGS("fn: {:?}", QuotedName{&*s.name})).is_err()) return err();
  } else if (f.write_str("fn: <unknown>").is_err()) {
    return err();
  }
  if (s.filename.is_some() &&
      f.write_fmt(NOLM_FORMAT_ARGS(", file: {:?}", QuotedFile{&*s.filename})).is_err()) {
    return err();
  }
  if (s.lineno.is_some() && f.write_fmt(NOLM_FORMAT_ARGS(", line: {}", *s.lineno)).is_err()) {
    return err();
  }
  return f.write_str(" }");
}

// Lists the symbols already stored in the frame and resolves nothing itself, so a frame without
// symbols prints as an empty list.
nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::backtrace::BacktraceFrame>::fmt(
    const nolm::std::backtrace::BacktraceFrame& frame, Formatter& f) {
  DebugList list = f.debug_list();
  for (const auto& s : frame.symbols) list.entry(s);
  return list.finish();
}
