/*
 * Walks the current thread's stack and writes it as text. BacktraceLock::print formats a
 * DisplayBacktrace, whose Display calls print_stack; that takes frames from the engine, resolves
 * their addresses to symbols and passes those to be shown to BacktraceFmt, which gets file names
 * printed through PathPrinter and output_filename. The printing entry is a member of the guard, so
 * a caller goes through lock first. Output errors are kept in a flag during the walk, because the
 * frame callback can only say continue or stop.
 */
#include "std/src/sys/backtrace.h"

#include "alloc/src/vec/vec.h"
#include "backtrace/src/backtrace/libunwind.h"
#include "backtrace/src/symbolize/symbol.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "core/src/str/converts.h"
#include "core/src/str/lossy.h"
#include "core/src/str/pattern.h"
#include "lang/format_args.h"
#include "std/src/env.h"

namespace nolm::std::sys::backtrace {

constinit ::nolm::std::sync::Mutex<Unit> LOCK;

namespace engine = backtrace_engine;
using engine::print::BacktraceFmt;
using engine::symbolize::Symbol;
using engine::symbolize::SymbolName;

BacktraceLock lock() {
  return BacktraceLock(::nolm::std::sync::ignore_poison(LOCK.lock()));
}

namespace {

// Writes valid stretches unchanged and one U+FFFD for each invalid one: the bytes 61 FF 62 print
// as a, U+FFFD, b.
core::fmt::Result write_lossy(core::fmt::Formatter& f, Slice<const u8> bytes) {
  core::str::Utf8Chunks chunks(bytes);
  for (const core::str::Utf8Chunk& chunk : chunks) {
    if (f.write_str(chunk.valid()).is_err()) return core::fmt::err();
    if (!chunk.invalid().is_empty() && f.write_char(U'\uFFFD').is_err()) return core::fmt::err();
  }
  return core::fmt::ok();
}

// Reaches print as an untyped pointer, so the pointer given to BacktraceFmt must be to this type.
// cwd borrows the bytes of the path held in print_stack, which has to outlive the walk.
struct PathPrinter {
  PrintFmt format;
  Option<Slice<const u8>> cwd;

  static core::fmt::Result print(void* data, core::fmt::Formatter& f, BytesOrWideString file) {
    auto* self = static_cast<PathPrinter*>(data);
    return output_filename(f, file, self->format, self->cwd);
  }
};

// The one-field wrapper whose Display walks and prints the stack.
struct DisplayBacktrace {
  PrintFmt format;
};

core::fmt::Result print_stack(core::fmt::Formatter& fmt, PrintFmt format) {
  // The panic report holds the backtrace lock here; the working directory
  // is one getcwd call and takes no lock of its own.
  io::Result<std::path::PathBuf> cwd = std::env::current_dir();
  PathPrinter paths{format, None};
  if (cwd.is_ok()) paths.cwd = cwd.value().as_path().as_u8_slice();

  if (fmt.write_str("stack backtrace:\n").is_err()) return core::fmt::err();
  BacktraceFmt bt(fmt, format, &PathPrinter::print, &paths);

  usize idx = 0;
  // True while symbols are being shown; short form begins hidden and waits for an end marker.
  bool start = format == PrintFmt::Full;
  usize omitted = 0;
  bool first_omit = true;
  bool failed = false;

  engine::backtrace::trace([&](const engine::backtrace::Frame& frame) -> bool {
    // Hidden frames count towards the limit as well.
    if (format == PrintFmt::Short && idx > MAX_NB_FRAMES) return false;
    const usize ip = frame.ip();
    bool any = false;
    engine::symbolize::resolve(ip, [&](const Symbol& symbol) {
      any = true;
      if (failed) return;
      Option<SymbolName> name = symbol.name();
      if (format == PrintFmt::Short && name.is_some()) {
        Option<Str> text = name->as_str();
        if (text.is_some()) {
          if (core::str::contains(*text, "__nolm_end_short_backtrace")) {
            start = true;
            return;
          }
          if (start && core::str::contains(*text, "__nolm_begin_short_backtrace")) {
            start = false;
            return;
          }
        }
        // Counts symbols, not frames, since one address may resolve to several through inlining. A
        // marker that returned above is not counted, nor is a symbol without a name.
        if (!start) omitted += 1;
      }
      if (!start) return;
      // The first non-empty hidden run is dropped silently; later ones are announced just before
      // the next shown symbol. With 4 symbols hidden, some shown, then 3 hidden, only the 3 are
      // reported.
      if (omitted != 0) {
        if (!first_omit) {
          if (fmt.write_fmt(NOLM_FORMAT_ARGS("      [... omitted {} frame{} ...]\n", omitted,
                                             omitted == 1 ? Str("") : Str("s")))
                  .is_err()) {
            failed = true;
            return;
          }
        }
        first_omit = false;
        omitted = 0;
      }
      Option<BytesOrWideString> file;
      Option<Slice<const u8>> raw = symbol.filename_raw();
      if (raw.is_some()) file = BytesOrWideString::of_bytes(*raw);
      if (bt.frame()
              .print_raw_with_column(ip, name.is_some() ? &*name : nullptr, file, symbol.lineno(),
                                     symbol.colno())
              .is_err()) {
        failed = true;
      }
    });
    // An address without symbols still gets a line while output is on; in a hidden stretch it is
    // neither printed nor counted.
    if (!any && start && !failed) {
      if (bt.frame().print_raw_with_column(ip, nullptr, None, None, None).is_err()) failed = true;
    }
    idx += 1;
    return !failed;
  });
  if (failed) return core::fmt::err();
  if (format == PrintFmt::Short) {
    return fmt.write_str(
        "note: Some details are omitted, run with `NOLM_BACKTRACE=full` for a verbose "
        "backtrace.\n");
  }
  return core::fmt::ok();
}

}  // namespace
}  // namespace nolm::std::sys::backtrace

template <>
struct nolm::core::fmt::Display<nolm::std::sys::backtrace::DisplayBacktrace> {
  static Result fmt(const nolm::std::sys::backtrace::DisplayBacktrace& d, Formatter& f) {
    return nolm::std::sys::backtrace::print_stack(f, d.format);
  }
};

namespace nolm::std::sys::backtrace {

io::Result<Unit> BacktraceLock::print(io::DynWrite w, PrintFmt format) {
  return w.write_fmt(NOLM_FORMAT_ARGS("{}", DisplayBacktrace{format}));
}

// With the directory /work/app, the file /work/app/src/a.cpp skips 10 bytes and prints as
// ./src/a.cpp. Byte names that do not qualify are written whole by write_lossy.
core::fmt::Result output_filename(core::fmt::Formatter& f, BytesOrWideString file, PrintFmt format,
                                  Option<Slice<const u8>> cwd) {
  if (file.wide) return f.write_str("<unknown>");
  Slice<const u8> bytes = file.bytes;
  if (format == PrintFmt::Short && cwd.is_some() && !bytes.is_empty() && bytes[0] == '/') {
    Slice<const u8> dir = *cwd;
    // A trailing "/" of the directory (only "/" itself has one) is not part
    // of the prefix.
    while (dir.size() > 1 && dir[dir.size() - 1] == '/')
      dir = dir.slice_unchecked(0, dir.size() - 1);
    const bool root = dir.size() == 1 && dir[0] == '/';
    // The strict size test keeps bytes[dir.size()] in range, and the separator test stops
    // /work/app from matching /work/apple.cpp.
    if (!dir.is_empty() && bytes.size() > dir.size() &&
        __builtin_memcmp(bytes.data(), dir.data(), dir.size()) == 0 &&
        (root || bytes[dir.size()] == '/')) {
      usize skip = root ? 1 : dir.size() + 1;
      auto rest = core::str::from_utf8(bytes.slice_unchecked(skip, bytes.size()));
      if (rest.is_ok() && !rest.value().is_empty()) {
        return f.write_fmt(NOLM_FORMAT_ARGS("./{}", rest.value()));
      }
    }
  }
  return write_lossy(f, bytes);
}

}  // namespace nolm::std::sys::backtrace
