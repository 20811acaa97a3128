/*
 * Writes one backtrace entry to the formatter held by BacktraceFmt: number, address in Full form,
 * name, then a location line when file and line are both known. The counter lives in the shared
 * BacktraceFmt, so successive frame printers continue one numbering. A failed write ends the entry
 * with an error and leaves the text already written in place.
 */
#include "backtrace/src/print.h"

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"

namespace nolm::std::backtrace_engine::print {

namespace {

// The width of a pointer printed as "0x" and 16 digits.
constexpr usize HEX_WIDTH = 2 + 2 * sizeof(usize);

// Digits are collected lowest first and then reversed: 0x1f gives 'f', '1' and comes out as
// "0x1f". The do loop runs once even for 0, giving "0x0". The result points into buf, which must
// outlive it.
Str hex_pointer(usize ip, char (&buf)[HEX_WIDTH]) {
  char digits[16];
  usize n = 0;
  do {
    digits[n++] = "0123456789abcdef"[ip & 0xf];
    ip >>= 4;
  } while (ip != 0);
  buf[0] = '0';
  buf[1] = 'x';
  for (usize i = 0; i < n; ++i) buf[2 + i] = digits[n - 1 - i];
  return Str(buf, 2 + n);
}

}  // namespace

core::fmt::Result BacktraceFrameFmt::print_raw_with_column(usize ip,
                                                           const symbolize::SymbolName* name,
                                                           Option<BytesOrWideString> file,
                                                           Option<u32> line, Option<u32> col) {
  BacktraceFmt& b = fmt_;
  core::fmt::Formatter& f = b.fmt_;
  // The number is taken before the early return, so a skipped entry leaves a gap in the printed
  // numbering.
  const usize index = b.frame_index_++;
  if (ip == 0 && b.format_ == PrintFmt::Short) return core::fmt::ok();

  if (f.write_fmt(NOLM_FORMAT_ARGS("{:>4}: ", index)).is_err()) return core::fmt::err();
  if (b.format_ == PrintFmt::Full) {
    char buf[HEX_WIDTH];
    if (f.write_fmt(NOLM_FORMAT_ARGS("{:>18} - ", hex_pointer(ip, buf))).is_err()) {
      return core::fmt::err();
    }
  }
  core::fmt::Result r;
  if (name == nullptr) {
    r = f.write_str("<unknown>");
  } else if (b.format_ == PrintFmt::Full) {
    r = f.write_fmt(NOLM_FORMAT_ARGS("{}", *name));
  } else {
    r = f.write_fmt(NOLM_FORMAT_ARGS("{:#}", *name));
  }
  if (r.is_err() || f.write_str("\n").is_err()) return core::fmt::err();

  if (file.is_some() && line.is_some()) {
    // These 18 spaces match the width of the address column that only Full form prints.
    if (b.format_ == PrintFmt::Full && f.write_str("                  ").is_err()) {
      return core::fmt::err();
    }
    if (f.write_str("             at ").is_err()) return core::fmt::err();
    if (b.print_path_(b.path_data_, f, *file).is_err()) return core::fmt::err();
    if (f.write_fmt(NOLM_FORMAT_ARGS(":{}", *line)).is_err()) return core::fmt::err();
    if (col.is_some() && f.write_fmt(NOLM_FORMAT_ARGS(":{}", *col)).is_err()) {
      return core::fmt::err();
    }
    if (f.write_str("\n").is_err()) return core::fmt::err();
  }
  return core::fmt::ok();
}

}  // namespace nolm::std::backtrace_engine::print
