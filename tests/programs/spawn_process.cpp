// Spawned threads seen from a whole process, entered through NOLM_MAIN. The
// scenario is argv[1]:
//
//   panic-named          a thread named "worker" panics; main joins it and
//                        prints the outcome
//   spawn-fails          (run with a huge NOLM_MIN_STACK) `Builder::spawn`
//                        gives the error, then the free `spawn` panics
//   stack-sizes          prints `Builder::MIN` before and after the first
//                        spawn and checks the threads' stack sizes: the
//                        default twice (NOLM_MIN_STACK changed in between,
//                        which must not matter) and a builder's own size
//   stack-sizes-default  the default size alone
//   result-drop-panics   a detached thread's result panics when dropped
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/thread/builder.h"
#include "std/src/thread/functions.h"

namespace {

using nolm::Str;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::std::thread::Builder;
namespace thread = nolm::std::thread;

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

usize own_stack_size() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

// "ok" when a stack of `got` bytes is what a request for `want` gives: at
// least that, less than a page-rounded megabyte more.
std::string size_check(usize got, usize want) {
  if (got >= want && got < want + (usize{1} << 20)) return "ok";
  return "got " + std::to_string(got) + " for " + std::to_string(want);
}

// A thread result that panics when it is dropped while it holds a value.
struct PanicsOnDrop {
  bool armed = true;
  PanicsOnDrop() = default;
  PanicsOnDrop(PanicsOnDrop&& o) noexcept : armed(o.armed) { o.armed = false; }
  ~PanicsOnDrop() noexcept(false) {
    if (!armed) return;
    (void)!write(2, "dropping the result\n", 20);
    NOLM_PANIC("the result's destructor");
  }
};

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  std::string what = argv[1] != nullptr ? argv[1] : "";

  if (what == "panic-named") {
    auto h = Builder().name(String::from("worker")).spawn([] { NOLM_PANIC("the worker gave up"); });
    auto r = std::move(h).unwrap().join();
    if (r.is_ok()) {
      say("joined: Ok\n");
    } else if (const String* s = r.error().downcast_ref<String>()) {
      say("joined: Err(" + std::string(s->as_str().ptr, s->as_str().len) + ")\n");
    } else if (const Str* t = r.error().downcast_ref<Str>()) {
      say("joined: Err(" + std::string(t->ptr, t->len) + ")\n");
    }
    return 0;
  }
  if (what == "spawn-fails") {
    auto built = Builder().spawn([] {});
    if (built.is_err()) {
      String shown = NOLM_FORMAT("{:?}", built.error());
      say("builder: Err(" + std::string(shown.as_str().ptr, shown.as_str().len) + ")\n");
    } else {
      say("builder: Ok\n");
    }
    (void)thread::spawn([] {});
    say("spawned\n");
    return 0;
  }
  if (what == "stack-sizes" || what == "stack-sizes-default") {
    if (what == "stack-sizes") say("MIN " + std::to_string(Builder::MIN.load()) + "\n");
    usize first = thread::spawn([] { return own_stack_size(); }).join().unwrap();
    const usize min = Builder::MIN.load();
    say("MIN " + std::to_string(min) + "\n");
    say("default " + size_check(first, min) + "\n");
    if (what == "stack-sizes-default") return 0;
    setenv("NOLM_MIN_STACK", "4194304", 1);
    usize second = thread::spawn([] { return own_stack_size(); }).join().unwrap();
    say("default after change " + size_check(second, min) + "\n");
    const usize own = usize{3} << 20;
    usize third =
        Builder().stack_size(own).spawn([] { return own_stack_size(); }).unwrap().join().unwrap();
    say("builder " + size_check(third, own) + "\n");
    return 0;
  }
  if (what == "result-drop-panics") {
    std::atomic<bool> dropped_handle{false};
    {
      auto h = thread::spawn([&dropped_handle] {
        while (!dropped_handle.load()) thread::yield_now();
        return PanicsOnDrop();
      });
    }
    dropped_handle = true;
    // The thread drops the result and ends the process.
    for (;;) thread::sleep_ms(1000);
  }
  return 64;
}

}  // namespace

NOLM_MAIN(run)
