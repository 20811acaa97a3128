// Stack-overflow detection in a program started through NOLM_MAIN. The
// scenario is argv[1]; scenarios that overflow print "tid N" on standard
// output first, so the tests can check the report exactly.
//
//   recurse              unbounded recursion on the main thread
//   null-write           a write through a null pointer on the main thread
//   wild-write           a write to an inaccessible page that is no guard page
//   bus                  a read of a mapped page beyond the end of its file
//   state                prints the start-up state (handlers, main alternate
//                        stack), then runs the shutdown step and prints what
//                        is left of the alternate stack
//   thread-recurse [N]   a thread of our own calls make_handler(false, N)
//                        and then recurses without bound
//   thread-recurse-moved the same as thread-recurse, after moving the
//                        handler and ending a moved-from one
//   thread-null-write    the same thread writes through a null pointer
//   thread-altstack      make_handler on a thread without and on a thread
//                        with an alternate stack of its own; prints both
//
// STACK_OVERFLOW_HOST makes the program act as a host that prepares
// signals before the library's start-up (in a constructor):
//
//   both       own handlers for SIGSEGV and SIGBUS, which print
//              "host handler: signal N" and exit with code 42
//   segv       an own handler for SIGSEGV only
//   altstack   an alternate signal stack of its own for the main thread
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/rt.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/pal/unix/stack_overflow.h"

namespace {

// A write through a null pointer, made on purpose to fault. The compiler
// is not shown that the pointer is null (it could drop the store), and the
// undefined-behaviour checker of a sanitized build is told to let it by.
__attribute__((no_sanitize("null"), noinline)) void write_to_null() {
  volatile int* p = nullptr;
  asm volatile("" : "+r"(p));
  *p = 1;
}

namespace so = nolm::std::sys::pal::unix::stack_overflow;

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

void say_tid() {
  say("tid " + std::to_string(gettid()) + "\n");
}

// Every frame keeps a buffer that is written before and read after the
// call, so the recursion can be neither a loop nor inlined away. A frame is
// well below a page, so the first access past the stack lands on the page
// right below it.
volatile unsigned long g_stop_depth = ~0ul;

// An unlimited stack limit would let the main thread's recursion run
// through gigabytes first; a bounded one makes it end soon. Runs before
// start-up reads the limit.
__attribute__((constructor)) void bound_stack_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  const rlim_t bound = 8ul << 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > bound) {
    limit.rlim_cur = bound;
    setrlimit(RLIMIT_STACK, &limit);
  }
}

__attribute__((noinline)) unsigned long recurse(unsigned long depth) {
  volatile unsigned char frame[768];
  frame[0] = static_cast<unsigned char>(depth);
  frame[sizeof frame - 1] = static_cast<unsigned char>(depth >> 8);
  if (depth == g_stop_depth) return frame[0];
  unsigned long below = recurse(depth + 1);
  return below + frame[depth % sizeof frame];
}

// Lines naming the memory mapping that contains `addr` ("---p" etc.), or
// "unmapped".
std::string mapping_of(const void* addr) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "unknown";
  char line[512];
  std::string found = "unmapped";
  const unsigned long a = reinterpret_cast<unsigned long>(addr);
  while (fgets(line, sizeof line, maps) != nullptr) {
    unsigned long from = 0, to = 0;
    char perms[8] = {0};
    if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) == 3 && from <= a && a < to) {
      found = perms;
      break;
    }
  }
  fclose(maps);
  return found;
}

std::string handler_of(int signum) {
  struct sigaction old;
  sigaction(signum, nullptr, &old);
  if ((old.sa_flags & SA_SIGINFO) == 0) {
    return old.sa_handler == SIG_DFL ? "default" : old.sa_handler == SIG_IGN ? "ignore" : "other";
  }
  if (old.sa_sigaction != &so::imp::signal_handler) return "other";
  std::string text = "library";
  if (old.sa_flags & SA_ONSTACK) text += " onstack";
  return text;
}

// The alternate stack a host installs (STACK_OVERFLOW_HOST=altstack).
char g_host_altstack[64 * 1024];

// How the calling thread's alternate stack relates to `expected`.
std::string altstack_vs(void* expected) {
  stack_t cur;
  sigaltstack(nullptr, &cur);
  if (cur.ss_flags & SS_DISABLE) return "disabled";
  if (cur.ss_sp == g_host_altstack) return "host";
  if (cur.ss_sp != expected) return "other";
  return cur.ss_size == so::imp::sigstack_size() ? "this" : "this, wrong size";
}

int state() {
  void* alt = so::MAIN_ALTSTACK.load();
  const unsigned long page = so::PAGE_SIZE.load();
  say("page size ok: " +
      std::string(page == static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) ? "yes" : "no") + "\n");
  say("need altstack: " + std::to_string(so::NEED_ALTSTACK.load()) + "\n");
  say("SIGSEGV: " + handler_of(SIGSEGV) + "\n");
  say("SIGBUS: " + handler_of(SIGBUS) + "\n");
  if (alt == nullptr) {
    say("main altstack: none, current " + altstack_vs(nullptr) + "\n");
    return 0;
  }
  const unsigned long min = getauxval(AT_MINSIGSTKSZ);
  const unsigned long size = so::imp::sigstack_size();
  say("size rule ok: " + std::string(size == (min > 8192 ? min : 8192) ? "yes" : "no") + "\n");
  say("main altstack: " + altstack_vs(alt) + "\n");
  say("stack mapping: " + mapping_of(alt) + "\n");
  say("guard mapping: " + mapping_of(static_cast<char*>(alt) - 1) + "\n");
  nolm::std::rt::cleanup();
  say("after cleanup: " + altstack_vs(alt) + ", " + mapping_of(alt) + ", MAIN_ALTSTACK " +
      (so::MAIN_ALTSTACK.load() == nullptr ? "null" : "set") + "\n");
  return 0;
}

struct ThreadArgs {
  std::string what;
  const char* name;  // null: unnamed
};

void* thread_main(void* raw) {
  ThreadArgs* args = static_cast<ThreadArgs*>(raw);
  nolm::Option<nolm::alloc::string::String> name;
  if (args->name != nullptr)
    name = nolm::Some(nolm::alloc::string::String::from(nolm::Str(args->name, strlen(args->name))));
  so::Handler handler = so::imp::make_handler(false, std::move(name));
  if (args->what == "thread-recurse") {
    say_tid();
    return reinterpret_cast<void*>(recurse(0));
  }
  if (args->what == "thread-recurse-moved") {
    so::Handler kept = std::move(handler);
    { so::Handler moved_from = std::move(handler); }
    say_tid();
    return reinterpret_cast<void*>(recurse(0) + reinterpret_cast<unsigned long>(kept.data()));
  }
  if (args->what == "thread-null-write") {
    write_to_null();
    return nullptr;
  }
  // thread-altstack, the thread without an alternate stack.
  void* alt = handler.data();
  say("fresh thread handler: " + std::string(alt == nullptr ? "null" : altstack_vs(alt)) + "\n");
  if (alt != nullptr) {
    say("fresh thread guard: " + mapping_of(static_cast<char*>(alt) - 1) + "\n");
    { so::Handler dropped = std::move(handler); }
    say("after drop: " + altstack_vs(alt) + ", " + mapping_of(alt) + "\n");
  }
  return nullptr;
}

void* own_altstack_thread(void*) {
  static char own[64 * 1024];
  stack_t st = {};
  st.ss_sp = own;
  st.ss_size = sizeof own;
  sigaltstack(&st, nullptr);
  {
    so::Handler handler = so::imp::make_handler(false, nolm::None);
    say("own-stack thread handler: " + std::string(handler.data() == nullptr ? "null" : "made") +
        "\n");
  }
  stack_t cur;
  sigaltstack(nullptr, &cur);
  const bool kept = cur.ss_sp == own && (cur.ss_flags & SS_DISABLE) == 0;
  say("own-stack thread keeps: " + std::string(kept ? "own" : "lost") + "\n");
  return nullptr;
}

void host_handler(int signum) {
  char text[40];
  int n = snprintf(text, sizeof text, "host handler: signal %d\n", signum);
  (void)!write(1, text, n);
  _exit(42);
}

__attribute__((constructor)) void act_as_host() {
  const char* host = getenv("STACK_OVERFLOW_HOST");
  if (host == nullptr) return;
  const std::string what = host;
  struct sigaction action = {};
  action.sa_handler = host_handler;
  if (what == "both" || what == "segv") sigaction(SIGSEGV, &action, nullptr);
  if (what == "both") sigaction(SIGBUS, &action, nullptr);
  if (what == "altstack") {
    stack_t st = {};
    st.ss_sp = g_host_altstack;
    st.ss_size = sizeof g_host_altstack;
    sigaltstack(&st, nullptr);
  }
}

void run_thread(ThreadArgs args, void* (*body)(void*) = thread_main) {
  pthread_t t;
  if (pthread_create(&t, nullptr, body, &args) != 0) abort();
  pthread_join(t, nullptr);
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  const std::string what = argv[1] != nullptr ? argv[1] : "";
  const char* name = argv[1] != nullptr ? argv[2] : nullptr;

  if (what == "recurse") {
    say_tid();
    return static_cast<int>(recurse(0));
  }
  if (what == "null-write") {
    write_to_null();
  } else if (what == "wild-write") {
    void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(p) = 1;
  } else if (what == "bus") {
    int fd = memfd_create("empty", 0);
    void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    return *static_cast<volatile char*>(p);
  } else if (what == "state") {
    return state();
  } else if (what == "thread-recurse" || what == "thread-recurse-moved" ||
             what == "thread-null-write") {
    run_thread({what, name});
  } else if (what == "thread-altstack") {
    run_thread({what, nullptr});
    run_thread({what, nullptr}, own_altstack_thread);
    return 0;
  }
  say("fixture survived " + what + "\n");
  return 2;
}

}  // namespace

NOLM_MAIN(run)
