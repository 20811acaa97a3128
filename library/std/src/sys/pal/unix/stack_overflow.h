// Stack-overflow detection: turning a fault on a guard page into a report.
//
// A thread that runs off the end of its stack touches the guard page below
// it and receives SIGSEGV (or SIGBUS). Start-up (`init`) installs
// `imp::signal_handler` for both signals, but only for a signal whose action
// is still the default one, so a host that handles them itself keeps its
// handlers. Once the library handles either signal (`NEED_ALTSTACK`), every
// thread it manages gets an alternate signal stack (the overflowing thread
// has no stack left to run the handler on) and an entry in the thread-info
// table: guard-page range and name, keyed by the thread's identity.
//
// The handler looks up the faulting thread's entry. A fault inside the
// guard range prints
//
//   "\nthread '<name>' (<os tid>) has overflowed its stack\n"
//
// and ends in the fatal runtime error "stack overflow". Any other fault
// resets the signal to its default action and returns, so the faulting
// instruction runs again and the process dies as it would without us.
//
// Per thread:
//   make_handler      first thing in a managed thread (start-up for main):
//                     table entry, then the alternate stack unless the
//                     thread already has one
//   Handler           owns the alternate stack; its destructor runs
//   drop_handler      which disables and unmaps it and removes the entry
//
// The table is changed under a mutex (changes allocate) and a spin lock;
// the signal handler takes only the spin lock, with a bounded number of
// attempts, and neither allocates nor blocks.
#pragma once

#include <signal.h>

#include <atomic>
#include <utility>

#include "alloc/src/string.h"
#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"

namespace nolm::std::sys::pal::unix::stack_overflow {

// `sysconf(_SC_PAGESIZE)`, 0 until start-up stored it.
NOLM_API extern ::std::atomic<usize> PAGE_SIZE;
// 1 once the library installed its own SIGSEGV or SIGBUS handler; alternate
// signal stacks are made only while it is 1.
NOLM_API extern ::std::atomic<bool> NEED_ALTSTACK;
// The main thread's alternate signal stack, null while there is none.
NOLM_API extern ::std::atomic<void*> MAIN_ALTSTACK;

namespace imp {
NOLM_API void drop_handler(void* stack);
}

// A thread's alternate signal stack: the address just above its guard page,
// or null when the thread got none. Move-only; dropping the live handler
// disables and unmaps the stack and removes the thread's table entry
// (`drop_handler`), also when the pointer is null. A moved-from handler
// does nothing, so moving one around never drops the entry early.
class Handler {
 public:
  explicit Handler(void* data) : data_(data), live_(true) {}
  Handler(Handler&& o) noexcept
      : data_(::std::exchange(o.data_, nullptr)), live_(::std::exchange(o.live_, false)) {}
  Handler& operator=(Handler&& o) noexcept {
    if (this != &o) {
      release();
      data_ = ::std::exchange(o.data_, nullptr);
      live_ = ::std::exchange(o.live_, false);
    }
    return *this;
  }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  ~Handler() { release(); }

  void* data() const { return data_; }
  // Gives up ownership without dropping: the caller releases the stack
  // (and the entry) later with `drop_handler`.
  void* into_raw() && {
    live_ = false;
    return ::std::exchange(data_, nullptr);
  }

 private:
  void release() {
    if (live_) imp::drop_handler(data_);
    live_ = false;
    data_ = nullptr;
  }

  void* data_;
  bool live_;
};

namespace imp {

// Prepares the calling thread: records its guard range and `name` (for a
// thread other than the main one; start-up records main's) and gives it an
// alternate signal stack unless it has one. Does nothing while the library
// handles neither signal. Panics when the thread's attributes cannot be
// read, it has no guard page, or the stack cannot be mapped.
NOLM_API Handler make_handler(bool main_thread, Option<::nolm::alloc::string::String> name);

// Disables and unmaps `stack` (when not null) and removes the calling
// thread's table entry.
NOLM_API void drop_handler(void* stack);

// The SIGSEGV/SIGBUS handler, installed with SA_SIGINFO | SA_ONSTACK.
NOLM_API void signal_handler(int signum, siginfo_t* info, void* context);

// Bytes of an alternate stack: getauxval(AT_MINSIGSTKSZ) or SIGSTKSZ
// (8192), whichever is larger. The mapping has one more page, the guard.
NOLM_API usize sigstack_size();

}  // namespace imp

namespace thread_info {

// Records (or replaces) the calling thread's guard range [start, end) and
// name. Panics "internal error: entered unreachable code: the thread info
// setup logic isn't recursive" when the thread already holds the table.
NOLM_API void set_current_info(usize start, usize end, Option<::nolm::alloc::string::String> name);

// Removes the calling thread's entry, if any.
NOLM_API void delete_current_info();

}  // namespace thread_info

// Start-up step: page size, the main thread's guard range, the handlers for
// SIGSEGV and SIGBUS where their action is the default, and the main
// thread's alternate stack.
NOLM_API void init();
// Shutdown step: releases the main thread's alternate signal stack.
NOLM_API void cleanup();

}  // namespace nolm::std::sys::pal::unix::stack_overflow
