// Stack overflow on a thread started by the library's native thread layer,
// in a program started through NOLM_MAIN. The thread prints "tid N" on
// standard output first, so the tests can check the report exactly.
//
//   recurse [NAME]   the thread, named NAME or unnamed, recurses without
//                    bound
//   null-write       the thread writes through a null pointer
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/thread/unix.h"

namespace {

// A write through a null pointer, made on purpose to fault. The compiler
// is not shown that the pointer is null (it could drop the store), and the
// undefined-behaviour checker of a sanitized build is told to let it by.
__attribute__((no_sanitize("null"), noinline)) void write_to_null() {
  volatile int* p = nullptr;
  asm volatile("" : "+r"(p));
  *p = 1;
}

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

// Every frame keeps a buffer that is written before and read after the
// call, so the recursion can be neither a loop nor inlined away.
volatile unsigned long g_stop_depth = ~0ul;

__attribute__((noinline)) unsigned long recurse(unsigned long depth) {
  volatile unsigned char frame[768];
  frame[0] = static_cast<unsigned char>(depth);
  frame[sizeof frame - 1] = static_cast<unsigned char>(depth >> 8);
  if (depth == g_stop_depth) return frame[0];
  unsigned long below = recurse(depth + 1);
  return below + frame[depth % sizeof frame];
}

volatile unsigned long g_sink;

void thread_body(void* data) {
  const bool overflow = data != nullptr;
  say("tid " + std::to_string(gettid()) + "\n");
  if (overflow) {
    g_sink = recurse(0);
  } else {
    write_to_null();
  }
}

void no_drop(void*) {}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  const std::string what = argv[1] != nullptr ? argv[1] : "";
  const char* name = argv[1] != nullptr ? argv[2] : nullptr;

  nolm::Option<nolm::Str> thread_name;
  if (name != nullptr) thread_name = nolm::Some(nolm::Str(name, strlen(name)));
  static int overflow_marker;
  nolm::std::sys::thread::unix::BoxedStart start{
      what == "recurse" ? static_cast<void*>(&overflow_marker) : nullptr, &thread_body, &no_drop};

  auto thread = nolm::std::sys::thread::unix::Thread::new_(1 << 20, thread_name, start);
  if (!thread.is_ok()) {
    say("spawn failed\n");
    return 2;
  }
  std::move(thread).value().join();
  say("thread survived " + what + "\n");
  return 2;
}

}  // namespace

NOLM_MAIN(run)
