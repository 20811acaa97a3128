// The default panic hook: the report on standard error.
//
//   \nthread 'NAME' (TID) panicked at FILE:LINE:COL:\nMESSAGE\n
//   [backtrace, or the note on the process's first panic]
//
// NAME is the thread's name from its handle, "main" for the thread that ran
// start-up, "<unnamed>" otherwise;
// TID is the kernel's thread id. The report line is formatted into a
// 512-byte stack buffer and written with one call, so a short report
// reaches the descriptor in one system call; a longer one is formatted
// again straight into the sink. The whole report is written under the
// backtrace lock, so reports of threads that panic at once do not
// interleave.
//
// The sink is the unbuffered standard error writer, or the thread's output
// capture when one is installed: the report then goes into the capture's
// byte vector (its mutex held while writing) and nothing reaches
// descriptor 2.

#include <atomic>

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/write.h"
#include "lang/format_args.h"
#include "std/src/io/stdio.h"
#include "std/src/panic/backtrace_style.h"
#include "std/src/panicking.h"
#include "std/src/rt.h"
#include "std/src/io/dyn_write.h"
#include "std/src/sys/backtrace.h"
#include "std/src/sys/stdio/panic_output.h"
#include "std/src/thread/current.h"
#include "std/src/thread/id.h"
#include "std/src/thread/thread.h"

namespace nolm::std::panicking {

namespace {

// 1 until a report has carried the backtrace note.
::std::atomic<u8> FIRST_PANIC{1};

// The name in a report: the handle's name (which is "main" for the thread
// that ran start-up), else "main" by the id slot for a main thread without
// a handle, else "<unnamed>". Neither path creates a handle or an id; the
// text lives as long as `handle`.
Str thread_name(const Option<thread::Thread>& handle) {
  if (handle.is_some()) {
    Option<Str> name = handle->name();
    if (name.is_some()) return *name;
  }
  u64 main = rt::MAIN.load(::std::memory_order_relaxed);
  if (main != 0 && thread::current::id::ID == main) return "main";
  return "<unnamed>";
}

// Where the report goes: the capture's bytes, or descriptor 2. Writing
// never fails (a lost report cannot be reported).
struct ReportSink {
  ::nolm::alloc::vec::Vec<u8>* capture;  // null: standard error

  void write_all(Str s) {
    if (capture != nullptr) {
      capture->extend_from_slice(Slice<const u8>(s.bytes(), s.size()));
    } else {
      sys::stdio::write_all_stderr(s);
    }
  }
  core::fmt::Result write_str(Str s) {
    write_all(s);
    return core::fmt::ok();
  }
};

// The sink as a byte stream, for the backtrace printer.
struct SinkWriter : io::Write<SinkWriter> {
  ReportSink sink;

  explicit SinkWriter(ReportSink s) : sink(s) {}
  io::Result<usize> write(Slice<const u8> buf) {
    sink.write_all(Str(reinterpret_cast<const char*>(buf.data()), buf.size()));
    return Ok(buf.size());
  }
  io::Result<Unit> flush() { return Ok(); }
};

// A writer over a fixed stack buffer that fails once the text does not fit.
struct StackBuffer {
  char bytes[512];
  usize len = 0;

  core::fmt::Result write_str(Str s) {
    if (s.size() > sizeof(bytes) - len) return core::fmt::err();
    __builtin_memcpy(bytes + len, s.data(), s.size());
    len += s.size();
    return core::fmt::ok();
  }
};

void write_report(const PanicHookInfo& info, Option<panic::BacktraceStyle> style, Str message,
                  ReportSink sink) {
  // The backtrace lock is held around the whole report, so the reports of
  // threads that panic at once do not interleave.
  sys::backtrace::BacktraceLock lock = sys::backtrace::lock();
  Option<thread::Thread> handle = thread::current::try_current();
  Str name = thread_name(handle);
  u64 tid = thread::current::current_os_id();
  {
    StackBuffer buffer;
    const bool fits = core::fmt::write(core::fmt::as_write(buffer),
                                       NOLM_FORMAT_ARGS("\nthread '{}' ({}) panicked at {}:\n{}\n",
                                                        name, tid, info.location(), message))
                          .is_ok();
    if (fits) {
      sink.write_all(Str(buffer.bytes, buffer.len));
    } else {
      (void)core::fmt::write(core::fmt::as_write(sink),
                             NOLM_FORMAT_ARGS("\nthread '{}' ({}) panicked at {}:\n{}\n", name, tid,
                                              info.location(), message));
    }
  }

  if (style.is_none()) return;
  switch (*style) {
    case panic::BacktraceStyle::Short:
    case panic::BacktraceStyle::Full: {
      SinkWriter w(sink);
      // Output errors cannot be reported; the report simply ends.
      (void)lock.print(io::DynWrite::of(w), *style == panic::BacktraceStyle::Full
                                                ? sys::backtrace::PrintFmt::Full
                                                : sys::backtrace::PrintFmt::Short);
      break;
    }
    case panic::BacktraceStyle::Off:
      if (FIRST_PANIC.exchange(0, ::std::memory_order_relaxed) == 1) {
        sink.write_all(
            "note: run with `NOLM_BACKTRACE=1` environment variable to display a backtrace\n");
      }
      break;
  }
}

}  // namespace

void default_hook(const PanicHookInfo& info) {
  Option<panic::BacktraceStyle> style;
  if (info.force_no_backtrace()) {
    style = None;
  } else if (panic_count::get_count() >= 2) {
    // A panic while unwinding from another one.
    style = panic::BacktraceStyle::Full;
  } else {
    style = panic::get_backtrace_style();
  }

  Str message = payload_as_str(info.payload());

  // Take the thread's capture out of its slot for the report (nothing to
  // take, without touching the slot, when no capture was ever installed).
  Option<io::stdio::LocalStream> capture;
  {
    auto taken = io::stdio::try_set_output_capture(None);
    if (taken.is_ok()) capture = ::std::move(taken).value();
  }
  if (capture.is_some()) {
    {
      sync::MutexGuard<::nolm::alloc::vec::Vec<u8>> bytes = sync::ignore_poison((*capture)->lock());
      write_report(info, style, message, ReportSink{&*bytes});
    }
    // Put it back; if the slot is gone by now, the capture is dropped.
    (void)io::stdio::try_set_output_capture(::std::move(capture));
  } else {
    write_report(info, style, message, ReportSink{nullptr});
  }
}

}  // namespace nolm::std::panicking
