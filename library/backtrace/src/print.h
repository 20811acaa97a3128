// The frame printer shared by the panic report and `Backtrace`'s Display.
//
// One `BacktraceFmt` prints one backtrace; `frame()` gives the printer of
// the next entry. `print_raw_with_column` writes one symbol (a frame that
// has inlined calls gets one entry per symbol) and advances the counter:
//
//   Short:  "   3: name\n"
//           "             at ./src/main.cpp:12:5\n"
//   Full:   "   3:     0x55d0c1a2b3c4 - name\n"
//           "                               at /abs/src/main.cpp:12:5\n"
//
// The entry number is right-aligned in 4 columns; in Full form the
// instruction pointer follows, right-aligned in 18 columns. A missing name
// prints "<unknown>"; Short form uses the name's alternate form. An entry
// whose instruction pointer is 0 prints nothing in Short form but still
// takes its number. File names go through the caller's path printer.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "backtrace/src/symbolize/symbol.h"

namespace nolm::std::backtrace_engine::print {

enum class PrintFmt : u8 { Short = 0, Full = 1 };

// A borrowed file name: bytes, or 16-bit units (never produced here).
struct BytesOrWideString {
  bool wide;
  Slice<const u8> bytes;
  Slice<const u16> units;

  static BytesOrWideString of_bytes(Slice<const u8> b) { return {false, b, {}}; }
  static BytesOrWideString of_wide(Slice<const u16> w) { return {true, {}, w}; }
};

// Prints a file name (the platform's path printer).
using PrintPath = core::fmt::Result (*)(void* data, core::fmt::Formatter& f,
                                        BytesOrWideString file);

class BacktraceFrameFmt;

class BacktraceFmt {
 public:
  BacktraceFmt(core::fmt::Formatter& f, PrintFmt format, PrintPath print_path, void* path_data)
      : fmt_(f), format_(format), frame_index_(0), print_path_(print_path), path_data_(path_data) {}

  inline BacktraceFrameFmt frame();
  core::fmt::Formatter& formatter() { return fmt_; }
  PrintFmt format() const { return format_; }
  usize frame_index() const { return frame_index_; }

 private:
  friend class BacktraceFrameFmt;
  core::fmt::Formatter& fmt_;
  PrintFmt format_;
  usize frame_index_;
  PrintPath print_path_;
  void* path_data_;
};

class BacktraceFrameFmt {
 public:
  explicit BacktraceFrameFmt(BacktraceFmt& fmt) : fmt_(fmt) {}

  // Writes one entry and advances the entry counter.
  NOLM_API core::fmt::Result print_raw_with_column(usize ip, const symbolize::SymbolName* name,
                                                   Option<BytesOrWideString> file, Option<u32> line,
                                                   Option<u32> col);

 private:
  BacktraceFmt& fmt_;
};

inline BacktraceFrameFmt BacktraceFmt::frame() {
  return BacktraceFrameFmt(*this);
}

}  // namespace nolm::std::backtrace_engine::print
