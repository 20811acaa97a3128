// The current-thread handle in a program started through the library's
// entry: the main thread's handle is named "main", other threads' handles
// are not. Prints one line per observation.
#include <pthread.h>
#include <unistd.h>

#include "lang/prelude.h"
#include "std/src/sys/thread/unix.h"
#include "std/src/thread/current.h"

namespace {

using nolm::std::thread::Thread;
namespace current = nolm::std::thread::current;

void say(const nolm::alloc::string::String& s) {
  (void)!write(1, s.as_str().ptr, s.len());
  (void)!write(1, "\n", 1);
}

nolm::alloc::string::String describe_name(const Thread& t) {
  if (t.name().is_none()) return NOLM_FORMAT("none");
  return NOLM_FORMAT("{}", *t.name());
}

void* foreign_thread(void* out) {
  *static_cast<nolm::alloc::string::String*>(out) = describe_name(current::current());
  return nullptr;
}

int run() {
  Thread main = current::current();
  say(NOLM_FORMAT("debug {:?}", main));
  say(NOLM_FORMAT("same {}", Thread::ptr_eq(main, current::current())));
  const nolm::alloc::ffi::CStr* c = *main.cname();
  say(NOLM_FORMAT("cname {} {}", nolm::Str(c->as_ptr(), c->count_bytes()),
                  c->to_bytes_with_nul().len));

  // A thread the library created, without a handle of its own yet.
  nolm::alloc::string::String native_name;
  struct Start {
    static void run(void* p) {
      *static_cast<nolm::alloc::string::String*>(p) = describe_name(current::current());
    }
    static void drop(void*) {}
  };
  auto t = nolm::std::sys::thread::unix::Thread::new_(1 << 20, nolm::None,
                                                      {&native_name, &Start::run, &Start::drop});
  std::move(t).unwrap().join();
  say(NOLM_FORMAT("native {}", native_name));

  // A thread the library knows nothing about.
  nolm::alloc::string::String foreign_name;
  pthread_t p;
  pthread_create(&p, nullptr, &foreign_thread, &foreign_name);
  pthread_join(p, nullptr);
  say(NOLM_FORMAT("foreign {}", foreign_name));
  return 0;
}

}  // namespace

NOLM_MAIN(run)
