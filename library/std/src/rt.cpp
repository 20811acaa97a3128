#include "std/src/rt.h"

#include <utility>

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/write.h"
#include "core/src/option.h"
#include "std/src/io/stdio.h"
#include "std/src/panic.h"
#include "std/src/panicking.h"
#include "std/src/process.h"
#include "std/src/sys/exit_guard.h"
#include "std/src/sys/pal/unix/mod.h"
#include "std/src/sys/stdio/panic_output.h"
#include "std/src/thread/id.h"
#include "panic_unwind/src/lib.h"

namespace nolm::std::rt {

::std::atomic<u64> MAIN{0};
constinit sync::Once CLEANUP;

namespace {

// Runs `f()`; the payload of a panic that escaped it, or none.
template <class F>
Option<BoxAny> catch_panic(F& f) {
  auto result = panic::catch_unwind(f);
  if (result.is_ok()) return None;
  return ::std::move(result).error();
}

// Runs `f()`; a panic escaping it is an initialisation or cleanup bug.
template <class F>
void run_or_rtabort(F&& f) {
  Option<BoxAny> payload = catch_panic(f);
  if (payload.is_some()) handle_rt_panic(::std::move(*payload));
}

void init(isize argc, const char* const* argv, u8 sigpipe) {
  sys::pal::unix::init(argc, argv, sigpipe);
  thread::ThreadId id = thread::current::id::get_or_init();
  MAIN.store(id.as_u64(), ::std::memory_order_relaxed);
}

// The shutdown step.
void shutdown() {
  // Flush standard output and leave it unbuffered (created unbuffered if it
  // was never used; skipped, without waiting, while another thread holds
  // its lock).
  io::stdio::cleanup();
  sys::pal::unix::cleanup();
}

}  // namespace

isize lang_start_internal(const MainFn& main, isize argc, const char* const* argv, u8 sigpipe) {
  run_or_rtabort([&] { init(argc, argv, sigpipe); });

  isize code = 0;
  auto run_main = [&] { code = main.call(main.data); };
  Option<BoxAny> payload = catch_panic(run_main);
  if (payload.is_some()) {
    // The hook has reported the panic at its site already. The payload is
    // dropped through its own table so that a destructor that panics is
    // caught here rather than ending in a frame that cannot unwind.
    ::nolm::alloc::boxed::RawBoxAny raw = ::std::move(*payload).into_raw();
    auto drop_payload = [raw] {
      raw.vtable->drop(raw.data);
      if (raw.vtable->size != 0) __nolm_dealloc(raw.data, raw.vtable->size, raw.vtable->align);
    };
    if (catch_panic(drop_payload).is_some()) rtabort("drop of the panic payload panicked");
    code = 101;
  }

  run_or_rtabort([] { cleanup(); });
  sys::exit_guard::unique_thread_exit();
  return code;
}

void cleanup() {
  CLEANUP.call_once([] { shutdown(); });
}

void handle_rt_panic(BoxAny payload) {
  // Dropping could run arbitrary code in a process already in trouble.
  (void)::std::move(payload).into_raw();
  rtabort("initialization or cleanup bug");
}

void rtabort(Str text) {
  sys::stdio::write_all_stderr("fatal runtime error: ");
  sys::stdio::write_all_stderr(text);
  sys::stdio::write_all_stderr(", aborting\n");
  process::abort();
}

void rtabort(const core::fmt::Arguments& args) {
  sys::stdio::PanicOutput out;
  sys::stdio::write_all_stderr("fatal runtime error: ");
  (void)core::fmt::write(core::fmt::as_write(out), args);
  sys::stdio::write_all_stderr(", aborting\n");
  process::abort();
}

}  // namespace nolm::std::rt

extern "C" void __nolm_rtabort(const char* text, nolm::usize len) {
  nolm::std::rt::rtabort(nolm::Str(text, len));
}
