// Native POSIX threads (see unix.h).

#include "std/src/sys/thread/unix.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "alloc/src/boxed.h"
#include "alloc/src/string.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "lang/try.h"
#include "std/src/sys/pal/unix/stack_overflow.h"

namespace nolm::std::sys::thread::unix {

using ::nolm::alloc::string::String;

namespace {

// What the new thread receives: the start closure and the owned name for
// its stack-overflow record.
struct ThreadData {
  BoxedStart start;
  Option<String> name;

  ThreadData(BoxedStart s, Option<String> n) : start(s), name(::std::move(n)) {}
};
using BoxedData = ::nolm::alloc::boxed::Box<ThreadData>;

// `__pthread_get_minstack`: 1 while not looked up, then its address or 0.
::std::atomic<usize> PTHREAD_GET_MINSTACK{1};

using MinStackFn = usize (*)(const ::pthread_attr_t*);

usize min_stack_size(const ::pthread_attr_t* attr) {
  usize f = PTHREAD_GET_MINSTACK.load(::std::memory_order_relaxed);
  if (f == 1) {
    // Racing first users find the same symbol.
    f = reinterpret_cast<usize>(::dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    PTHREAD_GET_MINSTACK.store(f, ::std::memory_order_relaxed);
  }
  if (f == 0) return PTHREAD_STACK_MIN_FALLBACK;
  return reinterpret_cast<MinStackFn>(f)(attr);
}

void drop_data(ThreadData* data) {
  BoxedData boxed = BoxedData::from_raw(data);
  boxed->start.drop(boxed->start.data);
}

// The thread's whole life: stack-overflow record and alternate stack
// first, the closure, the alternate stack released last, the start data
// freed.
void run_thread(void* p) {
  BoxedData data = BoxedData::from_raw(static_cast<ThreadData*>(p));
  pal::unix::stack_overflow::Handler handler =
      pal::unix::stack_overflow::imp::make_handler(false, ::std::move(data->name));
  data->start.run(data->start.data);
}

// Nothing may unwind out of a thread: the front end catches the program's
// panics around the user's code.
[[noreturn]] void thread_unwound(void*, void*) {
  core::panicking::panic_cannot_unwind();
}

extern "C" void* thread_start(void* p) {
  __nolm_try(&run_thread, p, &thread_unwound);
  return nullptr;
}

}  // namespace

namespace {

// What `Thread::new_` holds until the new thread takes the start data: a
// failed call, or an assertion that panics on the way, releases the start
// data (dropping its closure, which for a scoped thread also tells the
// scope this thread will never run) and the attribute object.
class Pending {
 public:
  explicit Pending(ThreadData* data) : data_(data) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (attr_ready_) ::pthread_attr_destroy(&attr_);
    if (data_ != nullptr) drop_data(data_);
  }

  ::pthread_attr_t* attr() { return &attr_; }
  void attr_initialised() { attr_ready_ = true; }
  // Destroys the attribute object now; its result is the caller's to check.
  int destroy_attr() {
    attr_ready_ = false;
    return ::pthread_attr_destroy(&attr_);
  }
  ThreadData* data() const { return data_; }
  // The new thread owns the start data from here on.
  void hand_over() { data_ = nullptr; }

 private:
  ThreadData* data_;
  ::pthread_attr_t attr_;
  bool attr_ready_ = false;
};

}  // namespace

io::Result<Thread> Thread::new_(usize stack, Option<Str> name, BoxedStart start) {
  Option<String> owned_name = None;
  if (name.is_some()) owned_name = String::from(*name);
  Pending pending(BoxedData::make(start, ::std::move(owned_name)).into_raw());

  NOLM_ASSERT_EQ(::pthread_attr_init(pending.attr()), 0);
  pending.attr_initialised();

  usize min = min_stack_size(pending.attr());
  usize stack_size = stack > min ? stack : min;

  int r = ::pthread_attr_setstacksize(pending.attr(), stack_size);
  if (r != 0) {
    NOLM_ASSERT_EQ(r, EINVAL);
    // Some C libraries want whole pages.
    usize page = usize(::sysconf(_SC_PAGESIZE));
    stack_size = (stack_size + page - 1) & ~(page - 1);
    if (::pthread_attr_setstacksize(pending.attr(), stack_size) != 0) {
      return Err(io::Error::const_error(io::error::INVALID_STACK_SIZE));
    }
  }

  ::pthread_t native;
  int created = ::pthread_create(&native, pending.attr(), &thread_start, pending.data());
  // Once created, the thread owns its start data, whatever follows.
  if (created == 0) pending.hand_over();
  Thread thread(created == 0 ? native : 0);
  NOLM_ASSERT_EQ(pending.destroy_attr(), 0);
  if (created != 0) return Err(io::Error::from_raw_os_error(created));
  return Ok(::std::move(thread));
}

void Thread::join() && {
  ::pthread_t id = id_;
  id_ = 0;
  int r = ::pthread_join(id, nullptr);
  if (r != 0) {
    io::Error e = io::Error::from_raw_os_error(r);
    NOLM_PANIC("failed to join thread: {}", e);
  }
}

void Thread::detach() {
  if (id_ == 0) return;
  ::pthread_detach(id_);
  id_ = 0;
}

void set_name(const ::nolm::alloc::ffi::CStr& name) {
  char buf[16] = {};
  usize n = name.count_bytes();
  if (n > 15) n = 15;
  ::memcpy(buf, name.as_ptr(), n);
  ::pthread_setname_np(::pthread_self(), buf);
}

usize min_stack() {
  ::pthread_attr_t attr;
  NOLM_ASSERT_EQ(::pthread_attr_init(&attr), 0);
  usize min = min_stack_size(&attr);
  ::pthread_attr_destroy(&attr);
  return min;
}

}  // namespace nolm::std::sys::thread::unix
