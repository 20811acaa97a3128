// Native POSIX threads: creation with a chosen stack size, joining,
// detaching, and naming the calling thread.
//
// `Thread::new_` boxes the start closure together with an owned copy of the
// name (`ThreadData`) and hands it to `pthread_create`. The stack size is
// the larger of the request and the C library's minimum (`min_stack`); a
// size the C library refuses with EINVAL is rounded up to whole pages and
// tried once more, then reported as "invalid stack size".
//
// The start routine (`thread_start`) first sets up the thread's
// stack-overflow record and alternate signal stack, runs the closure,
// releases the alternate stack last and frees the start data. The closure
// must not unwind: the front end catches panics around the user's code; a
// panic escaping it aborts the process.
//
// A `Thread` that is destroyed without `join` detaches the thread.
#pragma once

#include <pthread.h>

#include "alloc/src/ffi/c_str.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "std/src/io/error.h"

namespace nolm::std::sys::thread::unix {

// The C library's fixed minimum stack (PTHREAD_STACK_MIN), used when it
// offers no `__pthread_get_minstack`.
inline constexpr usize PTHREAD_STACK_MIN_FALLBACK = 16384;

// The start closure, type-erased: `run(data)` runs it and frees it;
// `drop(data)` frees it without running (used when creation fails).
struct BoxedStart {
  void* data;
  void (*run)(void* data);
  void (*drop)(void* data);
};

// A native thread, move-only. Holds the POSIX thread id; 0 after `join` or
// a move.
class Thread {
 public:
  // Starts a thread running `start` on a stack of at least `stack` bytes.
  // `name` is recorded for the stack-overflow report. On failure `start`
  // has been dropped (not run) and the error is returned.
  NOLM_API static io::Result<Thread> new_(usize stack, Option<Str> name, BoxedStart start);

  Thread(Thread&& o) noexcept : id_(o.id_) { o.id_ = 0; }
  Thread& operator=(Thread&& o) noexcept {
    if (this != &o) {
      detach();
      id_ = o.id_;
      o.id_ = 0;
    }
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { detach(); }

  // Waits for the thread to finish; panics "failed to join thread: " and
  // the OS error when `pthread_join` fails.
  NOLM_API void join() &&;

  ::pthread_t id() const { return id_; }

  // Takes over a running, joinable thread.
  static Thread from_id(::pthread_t id) { return Thread(id); }
  // Gives the thread up without detaching or joining it.
  ::pthread_t into_id() && {
    ::pthread_t id = id_;
    id_ = 0;
    return id;
  }

 private:
  explicit Thread(::pthread_t id) : id_(id) {}
  NOLM_API void detach();

  ::pthread_t id_;
};
static_assert(sizeof(Thread) == sizeof(::pthread_t));

// Names the calling thread for the system: at most 15 bytes of `name`
// (without its NUL) are used; failures are ignored.
NOLM_API void set_name(const ::nolm::alloc::ffi::CStr& name);

// The C library's minimum stack size for a thread with default attributes:
// `__pthread_get_minstack` when the C library has it, else 16384.
NOLM_API usize min_stack();

}  // namespace nolm::std::sys::thread::unix
