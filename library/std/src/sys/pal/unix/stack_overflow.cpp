#include "std/src/sys/pal/unix/stack_overflow.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/io/error.h"
#include "std/src/rt.h"
#include "std/src/sys/pal/unix/stack_overflow/thread_info.h"
#include "std/src/sys/stdio/panic_output.h"
#include "std/src/thread/current.h"

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

namespace nolm::std::sys::pal::unix::stack_overflow {

::std::atomic<usize> PAGE_SIZE{0};
::std::atomic<bool> NEED_ALTSTACK{false};
::std::atomic<void*> MAIN_ALTSTACK{nullptr};

namespace {

using ::nolm::alloc::string::String;

// The historical fixed alternate-stack size; newer processors with large
// register files may need more, which the kernel reports in the auxiliary
// vector.
constexpr usize SIGSTKSZ_FALLBACK = 8192;

usize page_size() {
  return PAGE_SIZE.load(::std::memory_order_relaxed);
}

// Writes `value` in decimal to descriptor 2 without allocating.
void write_decimal_stderr(u64 value) {
  char digits[20];
  usize at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  stdio::write_all_stderr(Str(digits + at, sizeof digits - at));
}

// The main thread's guard page: the page below its lowest stack address
// (rounded up to a page), where the kernel refuses to grow the stack
// further. None when the thread's attributes cannot be read.
Option<thread_info::GuardPageRange> main_thread_guard_range(usize page) {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return None;
  void* lowest = nullptr;
  size_t size = 0;
  NOLM_ASSERT_EQ(::pthread_attr_getstack(&attr, &lowest, &size), 0);
  NOLM_ASSERT_EQ(::pthread_attr_destroy(&attr), 0);
  usize addr = reinterpret_cast<usize>(lowest);
  if (page == 0) core::panicking::panic_const::panic_const_div_by_zero();
  usize rem = addr % page;
  usize rounded = rem == 0 ? addr : addr + (page - rem);
  return thread_info::GuardPageRange{rounded - page, rounded};
}

void install_handler(int signum) {
  struct sigaction action;
  ::memset(&action, 0, sizeof action);
  ::sigemptyset(&action.sa_mask);
  action.sa_sigaction = imp::signal_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigaction(signum, &action, nullptr);
}

}  // namespace

namespace imp {

usize sigstack_size() {
  usize dynamic = static_cast<usize>(::getauxval(AT_MINSIGSTKSZ));
  return dynamic > SIGSTKSZ_FALLBACK ? dynamic : SIGSTKSZ_FALLBACK;
}

Handler make_handler(bool main_thread, Option<String> name) {
  if (!NEED_ALTSTACK.load(::std::memory_order_relaxed)) return Handler(nullptr);

  if (!main_thread) {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
      size_t guard = 0;
      void* lowest = nullptr;
      size_t size = 0;
      NOLM_ASSERT_EQ(::pthread_attr_getguardsize(&attr, &guard), 0);
      NOLM_ASSERT_EQ(::pthread_attr_getstack(&attr, &lowest, &size), 0);
      NOLM_ASSERT_EQ(::pthread_attr_destroy(&attr), 0);
      if (guard == 0) core::panicking::panic("there is no guard page");
      // The C library may report the lowest address either below or above
      // its guard area; one guard size on each side covers both.
      usize addr = reinterpret_cast<usize>(lowest);
      thread_info::set_current_info(addr - guard, addr + guard, ::std::move(name));
    }
  }

  stack_t old;
  ::memset(&old, 0, sizeof old);
  ::sigaltstack(nullptr, &old);
  if ((old.ss_flags & SS_DISABLE) == 0) return Handler(nullptr);  // the thread has one

  const usize page = page_size();
  const usize size = sigstack_size();
  void* map = ::mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) {
    core::panicking::panic_fmt(NOLM_FORMAT_ARGS("failed to allocate an alternative stack: {}",
                                                io::Error::last_os_error()));
  }
  // The lowest page stays inaccessible, so overflowing the alternate stack
  // faults instead of writing over whatever is mapped below it.
  if (::mprotect(map, page, PROT_NONE) != 0) {
    io::Error error = io::Error::last_os_error();
    ::munmap(map, page + size);
    core::panicking::panic_fmt(
        NOLM_FORMAT_ARGS("failed to set up alternative stack guard page: {}", error));
  }
  void* stack = static_cast<char*>(map) + page;
  stack_t alt;
  ::memset(&alt, 0, sizeof alt);
  alt.ss_sp = stack;
  alt.ss_flags = 0;
  alt.ss_size = size;
  ::sigaltstack(&alt, nullptr);
  return Handler(stack);
}

void drop_handler(void* stack) {
  if (stack != nullptr) {
    const usize size = sigstack_size();
    stack_t disable;
    ::memset(&disable, 0, sizeof disable);
    disable.ss_sp = nullptr;
    disable.ss_flags = SS_DISABLE;
    // The size is ignored when disabling, but some kernels check it.
    disable.ss_size = size;
    ::sigaltstack(&disable, nullptr);
    const usize page = page_size();
    ::munmap(static_cast<char*>(stack) - page, size + page);
  }
  thread_info::delete_current_info();
}

void signal_handler(int signum, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  const usize addr = reinterpret_cast<usize>(info->si_addr);
  if (addr != 0) {
    switch (thread_info::lock_from_handler()) {
      case thread_info::HandlerLock::HeldByThisThread:
        rt::rtabort("a thread received SIGSEGV while modifying its stack overflow information");
      case thread_info::HandlerLock::TimedOut:
        stdio::write_all_stderr("deadlock in SIGSEGV handler");
        break;
      case thread_info::HandlerLock::Acquired: {
        const thread_info::ThreadInfo* entry = thread_info::current_info_locked();
        if (entry != nullptr && entry->guard_page_range.start <= addr &&
            addr < entry->guard_page_range.end) {
          // The spin lock stays held: the process ends here, and no other
          // thread may change the name being printed.
          Str name = entry->thread_name.is_some() ? entry->thread_name->as_str() : Str("<unknown>");
          stdio::write_all_stderr("\nthread '");
          stdio::write_all_stderr(name);
          stdio::write_all_stderr("' (");
          // Looked up weakly (older C libraries lack gettid); a system
          // call otherwise. Either way nothing is allocated or locked.
          write_decimal_stderr(::nolm::std::thread::current::current_os_id());
          stdio::write_all_stderr(") has overflowed its stack\n");
          rt::rtabort("stack overflow");
        }
        thread_info::unlock_from_handler();
        break;
      }
    }
  }
  // Not an overflow we know of: let the signal's default action happen when
  // the faulting instruction runs again.
  struct sigaction action;
  ::memset(&action, 0, sizeof action);
  ::sigaction(signum, &action, nullptr);
  errno = saved_errno;
}

}  // namespace imp

void init() {
  const usize page = static_cast<usize>(::sysconf(_SC_PAGESIZE));
  PAGE_SIZE.store(page, ::std::memory_order_relaxed);

  Option<thread_info::GuardPageRange> guard = main_thread_guard_range(page);

  for (int signum : {SIGSEGV, SIGBUS}) {
    struct sigaction old;
    ::memset(&old, 0, sizeof old);
    ::sigaction(signum, nullptr, &old);
    // An ignored or already handled signal belongs to the host.
    if (old.sa_handler != SIG_DFL) continue;
    if (!NEED_ALTSTACK.load(::std::memory_order_relaxed)) {
      NEED_ALTSTACK.store(true, ::std::memory_order_relaxed);
      MAIN_ALTSTACK.store(imp::make_handler(true, None).into_raw(), ::std::memory_order_relaxed);
      Option<thread_info::GuardPageRange> range = guard.take();
      if (range.is_some()) {
        thread_info::set_current_info(range->start, range->end, Some(String::from("main")));
      }
    }
    install_handler(signum);
  }
}

void cleanup() {
  imp::drop_handler(MAIN_ALTSTACK.exchange(nullptr, ::std::memory_order_relaxed));
}

}  // namespace nolm::std::sys::pal::unix::stack_overflow
