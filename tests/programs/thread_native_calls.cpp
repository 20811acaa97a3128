// What native thread creation and sleeping ask of the C library. This
// program defines its own `pthread_attr_setstacksize` and `nanosleep`,
// which take the place of the C library's for the library's calls: they
// record the arguments and answer as the scenario (argv[1]) says:
//
//   stack-round    stack sizes that are not whole pages are refused with
//                  EINVAL (as some C libraries do); a thread asks for one
//                  byte more than the minimum
//   stack-refused  every size is refused with EINVAL
//   stack-eperm    every size is refused with EPERM
//   stack-eperm-caught  the same, with the assertion's panic caught: says
//                  whether the start data was released
//   stack-eperm-scoped  the same for a thread of a scope: the scope must
//                  end (not wait for a thread that never started)
//   sleep-max      sleeps succeed at once; sleep for the longest duration
//   sleep-eintr    the first sleep is interrupted with time left over
//
// Prints one line per observation.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/panic.h"
#include "std/src/sys/thread/unix.h"
#include "std/src/thread/mod.h"
#include "std/src/thread/functions.h"

namespace {

std::string g_scenario;
std::vector<size_t> g_stack_calls;
std::vector<timespec> g_sleep_calls;

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

namespace native = nolm::std::sys::thread::unix;

// Whether the call came from the library, not from another run-time in
// the process (a sanitizer's starts threads of its own).
bool from_library(const void* caller) {
  Dl_info library, site;
  return dladdr(reinterpret_cast<const void*>(&native::min_stack), &library) != 0 &&
         dladdr(caller, &site) != 0 && site.dli_fbase == library.dli_fbase;
}

}  // namespace

extern "C" int pthread_attr_setstacksize(pthread_attr_t* attr, size_t size) noexcept {
  using Real = int (*)(pthread_attr_t*, size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_attr_setstacksize"));
  if (!from_library(__builtin_return_address(0))) return real(attr, size);
  g_stack_calls.push_back(size);
  if (g_scenario == "stack-refused") return EINVAL;
  if (g_scenario.rfind("stack-eperm", 0) == 0) return EPERM;
  if (g_scenario == "stack-round" && size % size_t(sysconf(_SC_PAGESIZE)) != 0) return EINVAL;
  return real(attr, size);
}

extern "C" int nanosleep(const timespec* req, timespec* rem) {
  g_sleep_calls.push_back(*req);
  if (g_scenario == "sleep-eintr" && g_sleep_calls.size() == 1) {
    *rem = timespec{1, 500};
    errno = EINTR;
    return -1;
  }
  return 0;
}

namespace {

using nolm::core::time::Duration;

struct Start {
  bool ran = false;
  bool dropped = false;
  static void run(void* p) { static_cast<Start*>(p)->ran = true; }
  static void drop(void* p) { static_cast<Start*>(p)->dropped = true; }
};

std::string sleep_calls() {
  std::string out = "calls";
  for (const timespec& ts : g_sleep_calls) {
    out += " " + std::to_string(ts.tv_sec) + "s+" + std::to_string(ts.tv_nsec) + "ns";
  }
  return out + "\n";
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  g_scenario = argv[1] != nullptr ? argv[1] : "";
  const size_t page = size_t(sysconf(_SC_PAGESIZE));

  if (g_scenario == "stack-round") {
    const size_t request = native::min_stack() + 1;
    Start start;
    auto t = native::Thread::new_(request, nolm::None, {&start, &Start::run, &Start::drop});
    say(t.is_ok() ? "created\n" : "refused\n");
    if (t.is_ok()) std::move(t).unwrap().join();
    say(std::string("ran ") + (start.ran ? "yes" : "no") + "\n");
    const size_t rounded = (request + page - 1) / page * page;
    say("calls " + std::to_string(g_stack_calls.size()) + "\n");
    if (g_stack_calls.size() == 2) {
      say("first " + std::string(g_stack_calls[0] == request ? "is the request" : "differs") +
          "\nsecond " +
          (g_stack_calls[1] == rounded ? "is the request in whole pages" : "differs") + "\n");
    }
    return 0;
  }
  if (g_scenario == "stack-refused" || g_scenario == "stack-eperm") {
    Start start;
    auto t = native::Thread::new_(1 << 20, nolm::Str("x"), {&start, &Start::run, &Start::drop});
    if (t.is_ok()) {
      say("created\n");
      return 0;
    }
    nolm::alloc::string::String shown = NOLM_FORMAT("error {} {:?}\n", t.error(), t.error().kind());
    say(std::string(shown.as_str().ptr, shown.len()));
    say(std::string("ran ") + (start.ran ? "yes" : "no") + ", dropped " +
        (start.dropped ? "yes" : "no") + ", calls " + std::to_string(g_stack_calls.size()) + "\n");
    return 0;
  }
  if (g_scenario == "stack-eperm-caught") {
    Start start;
    auto caught = nolm::std::panic::catch_unwind([&] {
      (void)native::Thread::new_(1 << 20, nolm::Str("x"), {&start, &Start::run, &Start::drop});
    });
    say(std::string(caught.is_err() ? "panicked" : "returned") + ", ran " +
        (start.ran ? "yes" : "no") + ", dropped " + (start.dropped ? "yes" : "no") + "\n");
    return 0;
  }
  if (g_scenario == "stack-eperm-scoped") {
    bool ran = false;
    auto caught = nolm::std::panic::catch_unwind([&] {
      nolm::std::thread::scope([&](nolm::std::thread::Scope& s) {
        (void)nolm::std::thread::Builder().stack_size(1 << 20).spawn_scoped(s, [&] { ran = true; });
      });
    });
    say(std::string(caught.is_err() ? "panicked" : "returned") + ", ran " + (ran ? "yes" : "no") +
        ", scope ended\n");
    return 0;
  }
  if (g_scenario == "sleep-max") {
    nolm::std::thread::sleep(Duration::MAX);
    say(sleep_calls());
    return 0;
  }
  if (g_scenario == "sleep-eintr") {
    nolm::std::thread::sleep(Duration::new_(5, 7));
    say(sleep_calls());
    return 0;
  }
  return 64;
}

}  // namespace

NOLM_MAIN(run)
