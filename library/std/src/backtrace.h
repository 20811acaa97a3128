// `Backtrace`: a captured call stack, resolved to symbols when first shown.
//
//   auto bt = nolm::std::backtrace::Backtrace::capture();
//   NOLM_PRINTLN("{}", bt);    // "disabled backtrace" unless enabled
//
// `capture()` records the stack only when the environment asks for it:
// "NOLM_LIB_BACKTRACE" decides when it is set (anything but "0" enables),
// else "NOLM_BACKTRACE" (set and not "0"); the answer is cached in
// `ENABLED` (0 undecided, 1 disabled, 2 enabled) for the life of the
// process. `force_capture()` always records. Capture keeps three words per
// frame and resolves nothing; the first `frames()`, Display or Debug
// resolves every frame once, under the backtrace lock.
//
// Display: "unsupported backtrace", "disabled backtrace", or the frames
// from the caller of `capture` on, one entry per symbol (`{:#}`: every
// frame with its address). Debug: "<unsupported>", "<disabled>", or
// "Backtrace [{ fn: \"name\", file: \"./f.cpp\", line: 3 }, ...]".
#pragma once

#include <atomic>

#include "alloc/src/boxed.h"
#include "alloc/src/vec/vec.h"
#include "backtrace/src/backtrace/libunwind.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/sync/lazy_lock.h"

namespace nolm::std::backtrace {

using ::nolm::alloc::vec::Vec;

enum class BacktraceStatus : u8 { Unsupported = 0, Disabled = 1, Captured = 2 };

NOLM_API extern ::std::atomic<u8> ENABLED;

// A file name: bytes on this platform (16-bit units elsewhere).
class BytesOrWide {
 public:
  static BytesOrWide bytes(Vec<u8> b) { return BytesOrWide(false, ::std::move(b), {}); }
  static BytesOrWide wide(Vec<u16> w) { return BytesOrWide(true, {}, ::std::move(w)); }

  bool is_wide() const { return wide_; }
  const Vec<u8>& as_bytes() const { return bytes_; }
  const Vec<u16>& as_wide() const { return units_; }

 private:
  BytesOrWide(bool wide, Vec<u8> b, Vec<u16> w)
      : wide_(wide), bytes_(::std::move(b)), units_(::std::move(w)) {}
  bool wide_;
  Vec<u8> bytes_;
  Vec<u16> units_;
};

struct BacktraceSymbol {
  Option<Vec<u8>> name;
  Option<BytesOrWide> filename;
  Option<u32> lineno;
  Option<u32> colno;
};

struct BacktraceFrame {
  backtrace_engine::backtrace::Frame frame;
  Vec<BacktraceSymbol> symbols;

  Slice<const BacktraceSymbol> symbols_slice() const { return symbols.as_slice(); }
};

struct Capture {
  usize actual_start;
  Vec<BacktraceFrame> frames;
};

// Resolves every frame of the capture it holds, once.
struct LazyResolve {
  Capture capture;
  NOLM_API Capture operator()();
};

using LazilyResolvedCapture = sync::LazyLock<Capture, LazyResolve>;

class Backtrace {
 public:
  [[gnu::noinline]] NOLM_API static Backtrace capture();
  [[gnu::noinline]] NOLM_API static Backtrace force_capture();
  // Records the stack; `ip` is the start of the capturing function, whose
  // caller is the first frame shown.
  NOLM_API static Backtrace create(usize ip);
  static Backtrace disabled() { return Backtrace(BacktraceStatus::Disabled); }

  BacktraceStatus status() const { return status_; }
  // Every frame, resolved; empty unless captured.
  NOLM_API Slice<const BacktraceFrame> frames() const;

  // The index of the first frame after the capturing function.
  NOLM_API usize actual_start() const;

  NOLM_API core::fmt::Result fmt_display(core::fmt::Formatter& f) const;
  NOLM_API core::fmt::Result fmt_debug(core::fmt::Formatter& f) const;

 private:
  explicit Backtrace(BacktraceStatus s) : status_(s) {}
  NOLM_API static bool enabled();
  const Capture& resolved() const;

  BacktraceStatus status_;
  Option<::nolm::alloc::boxed::Box<LazilyResolvedCapture>> capture_;
};

}  // namespace nolm::std::backtrace

template <>
struct nolm::core::fmt::Display<nolm::std::backtrace::Backtrace> {
  static Result fmt(const nolm::std::backtrace::Backtrace& b, Formatter& f) {
    return b.fmt_display(f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::backtrace::Backtrace> {
  static Result fmt(const nolm::std::backtrace::Backtrace& b, Formatter& f) {
    return b.fmt_debug(f);
  }
};
template <>
struct nolm::core::fmt::Debug<nolm::std::backtrace::BacktraceSymbol> {
  NOLM_API static Result fmt(const nolm::std::backtrace::BacktraceSymbol& s, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::backtrace::BacktraceFrame> {
  NOLM_API static Result fmt(const nolm::std::backtrace::BacktraceFrame& s, Formatter& f);
};
