#include "std/src/rt.h"

#include <exception>
#include <utility>

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/write.h"
#include "core/src/option.h"
#include "core/src/panicking.h"
#include "std/src/io/stdio.h"
#include "std/src/panic.h"
#include "std/src/panicking.h"
#include "std/src/panicking/panic_count.h"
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

// The C++ runtime's terminate handler when the program started.
::std::terminate_handler CXX_TERMINATE = nullptr;

// The C++ runtime ends up here when a panic reaches a frame that cannot
// unwind: a `noexcept` function (GCC's personality routine calls terminate,
// Clang's frames call it from their landing pad), or a destructor that
// panicked while another panic was unwinding through it. The runtime's own
// handler would take the panic for one of its exceptions and read a header
// the panic does not have; the panic machinery reports it instead and
// aborts without unwinding. With no panic in progress the terminate is the
// C++ runtime's own business.
[[noreturn]] void on_terminate() {
  const usize panics = panicking::panic_count::get_count();
  if (panics >= 2) core::panicking::panic_in_cleanup();
  if (panics == 1) core::panicking::panic_cannot_unwind();
  if (CXX_TERMINATE != nullptr) CXX_TERMINATE();
  process::abort();
}

// Installed when the library is loaded, so that every program using it
// (with NOLM_MAIN or not) gets the same report from both compilers' frames.
void install_terminate_handler() {
  CXX_TERMINATE = ::std::set_terminate(&on_terminate);
}
// `used` keeps the entry even though nothing refers to it; the loader finds
// it through the section.
__attribute__((section(".init_array"),
               used)) void (*TERMINATE_INIT_ARRAY)() = &install_terminate_handler;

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
