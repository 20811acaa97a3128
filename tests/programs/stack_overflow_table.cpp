// The stack-overflow handler against its thread-info table, in a program
// started through NOLM_MAIN. The scenario is argv[1]:
//
//   edge thread|main|dropped  below|low|high|above
//       calls the signal handler directly with a fault address at an edge
//       of the calling thread's guard range: one byte below it, its first
//       byte, its last byte, one byte above it. A thread of our own
//       (make_handler(false, "edge")), the main thread (recorded by
//       start-up), or a thread whose handler was dropped again. An address
//       outside the range prints "passed on: <SIGSEGV action>"; one inside
//       ends in the overflow report.
//   no-guard
//       make_handler on a thread created without a guard page; prints the
//       panic's message.
//   no-memory
//       make_handler on a thread whose address-space limit leaves no room
//       for an alternate stack; prints the panic's message.
//   fault-in-table
//       a thread faults while it changes the table (inside an allocation
//       the table makes under its spin lock).
//   table-held
//       a thread blocks inside that allocation, holding the spin lock for
//       good, and the main thread then faults.
//
// The program defines its own `__nolm_alloc` family (an executable's
// definitions come first in symbol lookup) to act inside the table's
// allocations; it forwards to the system allocator.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "lang/prelude.h"
#include "std/src/alloc.h"
#include "std/src/panic.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/pal/unix/stack_overflow.h"

namespace {

namespace so = nolm::std::sys::pal::unix::stack_overflow;

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

enum class Armed { Off, Fault, Hold };
// What the next allocation on this thread does.
thread_local Armed t_armed = Armed::Off;
std::atomic<bool> g_holding{false};
std::atomic<int> g_done{0};
void* g_no_access = nullptr;  // a PROT_NONE page

void on_alloc() {
  const Armed armed = t_armed;
  if (armed == Armed::Off) return;
  t_armed = Armed::Off;
  if (armed == Armed::Fault) {
    *static_cast<volatile int*>(g_no_access) = 1;
  } else {
    g_holding = true;
    for (;;) pause();
  }
}

}  // namespace

extern "C" void* __nolm_alloc(size_t size, size_t align) {
  on_alloc();
  return __rdl_alloc(size, align);
}
extern "C" void* __nolm_alloc_zeroed(size_t size, size_t align) {
  on_alloc();
  return __rdl_alloc_zeroed(size, align);
}
extern "C" void* __nolm_realloc(void* ptr, size_t old_size, size_t align, size_t new_size) {
  on_alloc();
  return __rdl_realloc(ptr, old_size, align, new_size);
}
extern "C" void __nolm_dealloc(void* ptr, size_t size, size_t align) {
  __rdl_dealloc(ptr, size, align);
}

namespace {

std::string sigsegv_action() {
  struct sigaction old;
  sigaction(SIGSEGV, nullptr, &old);
  if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction == &so::imp::signal_handler)
    return "library";
  // (The C library adds a flag of its own, the restorer, to every action.)
  if (old.sa_handler == SIG_DFL && (old.sa_flags & (SA_SIGINFO | SA_ONSTACK)) == 0)
    return "default";
  return "other";
}

struct Range {
  unsigned long start, end;
};

// The guard range the library records for a thread of its own: one guard
// size on each side of the stack's lowest address.
Range thread_range() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  size_t guard = 0, size = 0;
  void* lowest = nullptr;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_getstack(&attr, &lowest, &size);
  pthread_attr_destroy(&attr);
  const unsigned long low = reinterpret_cast<unsigned long>(lowest);
  return {low - guard, low + guard};
}

// The main thread's: the page below its lowest address rounded up to a page.
Range main_range() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  size_t size = 0;
  void* lowest = nullptr;
  pthread_attr_getstack(&attr, &lowest, &size);
  pthread_attr_destroy(&attr);
  const unsigned long page = sysconf(_SC_PAGESIZE);
  const unsigned long rounded = (reinterpret_cast<unsigned long>(lowest) + page - 1) / page * page;
  return {rounded - page, rounded};
}

void fault_at(const Range& r, const std::string& edge) {
  unsigned long addr = edge == "below"  ? r.start - 1
                       : edge == "low"  ? r.start
                       : edge == "high" ? r.end - 1
                                        : r.end;
  siginfo_t info;
  memset(&info, 0, sizeof info);
  info.si_signo = SIGSEGV;
  info.si_addr = reinterpret_cast<void*>(addr);
  say("tid " + std::to_string(gettid()) + "\n");
  so::imp::signal_handler(SIGSEGV, &info, nullptr);
  say("passed on: " + sigsegv_action() + "\n");
}

struct EdgeArgs {
  std::string who, edge;
};

void* edge_thread(void* raw) {
  auto* args = static_cast<EdgeArgs*>(raw);
  const Range r = thread_range();
  so::Handler handler =
      so::imp::make_handler(false, nolm::Some(nolm::alloc::string::String::from("edge")));
  if (args->who == "dropped") {
    so::Handler gone = std::move(handler);
  }
  fault_at(r, args->edge);
  return nullptr;
}

void run_thread(void* (*body)(void*), void* arg, const pthread_attr_t* attr = nullptr) {
  pthread_t t;
  if (pthread_create(&t, attr, body, arg) != 0) abort();
  pthread_join(t, nullptr);
}

// Prints the message of the panic that make_handler raises.
void report_make_handler_panic() {
  auto result = nolm::std::panic::catch_unwind([] { so::imp::make_handler(false, nolm::None); });
  if (result.is_ok()) {
    say("no panic\n");
  } else if (const auto* s = result.error().downcast_ref<nolm::Str>()) {
    say("panic: " + std::string(s->data(), s->size()) + "\n");
  } else if (const auto* s = result.error().downcast_ref<nolm::alloc::string::String>()) {
    say("panic: " + std::string(s->as_str().data(), s->as_str().size()) + "\n");
  } else {
    say("panic with another payload\n");
  }
}

void* no_guard_thread(void*) {
  report_make_handler_panic();
  return nullptr;
}

void* no_memory_thread(void*) {
  // The thread's heap arena exists before the limit is lowered, so the
  // panic can still build its message.
  free(malloc(64 * 1024));
  FILE* statm = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || fscanf(statm, "%lu", &pages) != 1) abort();
  fclose(statm);
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * sysconf(_SC_PAGESIZE) + 4096;
  if (setrlimit(RLIMIT_AS, &limit) != 0) abort();
  report_make_handler_panic();
  return nullptr;
}

// Each thread records an entry of its own with the next allocation armed,
// until one of those records allocates (the map grows a node); every
// thread stays alive, so the entries add up.
void* table_thread(void* raw) {
  t_armed = *static_cast<Armed*>(raw);
  so::thread_info::set_current_info(1, 2, nolm::None);
  t_armed = Armed::Off;
  g_done.fetch_add(1);
  for (;;) pause();
}

int grow_table(Armed armed) {
  g_no_access = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  for (int i = 0; i < 64; ++i) {
    const int before = g_done.load();
    pthread_t t;
    if (pthread_create(&t, nullptr, table_thread, &armed) != 0) abort();
    pthread_detach(t);
    // Fault mode: an allocating thread ends the process from its handler.
    while (g_done.load() == before && !g_holding.load()) sched_yield();
    if (g_holding.load()) {
      *static_cast<volatile int*>(g_no_access) = 1;
      say("survived a fault\n");
      return 2;
    }
  }
  say("the table never allocated\n");
  return 2;
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  const std::string what = argv[1] != nullptr ? argv[1] : "";
  if (what == "edge" && argv[2] != nullptr && argv[3] != nullptr) {
    EdgeArgs args{argv[2], argv[3]};
    if (args.who == "main") {
      fault_at(main_range(), args.edge);
    } else {
      run_thread(edge_thread, &args);
    }
    return 0;
  }
  if (what == "no-guard") {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setguardsize(&attr, 0);
    run_thread(no_guard_thread, nullptr, &attr);
    pthread_attr_destroy(&attr);
    return 0;
  }
  if (what == "no-memory") {
    run_thread(no_memory_thread, nullptr);
    return 0;
  }
  if (what == "fault-in-table") return grow_table(Armed::Fault);
  if (what == "table-held") return grow_table(Armed::Hold);
  return 2;
}

}  // namespace

NOLM_MAIN(run)
