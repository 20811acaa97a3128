#include "std/src/sys/pal/unix/mod.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/src/panicking.h"
#include "std/src/rt.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/pal/unix/stack_overflow.h"

namespace nolm::std::sys::pal::unix {

::std::atomic<u8> ON_BROKEN_PIPE_FLAG_USED{0};

namespace internal {

namespace {

// Fills one closed standard descriptor. The system hands out the lowest
// free number, and the descriptors are examined in ascending order, so the
// new descriptor lands on the closed one. `opened` is the descriptor this
// step opened before (-1: none yet); a `dup` of it is cheaper than another
// open of /dev/null.
void fill(int& opened) {
  if (opened != -1 && ::dup(opened) != -1) return;
  opened = ::open("/dev/null", O_RDWR, 0);
  if (opened == -1) ::abort();
}

}  // namespace

void sanitize_standard_fds() {
  struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int opened = -1;
  for (;;) {
    if (::poll(fds, 3, 0) != -1) {
      for (const struct pollfd& p : fds) {
        if (p.revents & POLLNVAL) fill(opened);
      }
      return;
    }
    switch (errno) {
      case EINTR:
        continue;
      case EINVAL:
      case EAGAIN:
      case ENOMEM:
        // poll is unusable here (a sandbox, a resource limit): probe each
        // descriptor on its own.
        for (int fd = 0; fd < 3; ++fd) {
          if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) fill(opened);
        }
        return;
      default:
        ::abort();
    }
  }
}

void reset_sigpipe(u8 mode) {
  sighandler_t handler;
  switch (mode) {
    case sigpipe::DEFAULT:
      handler = SIG_IGN;
      break;
    case sigpipe::INHERIT:
      ON_BROKEN_PIPE_FLAG_USED.store(1, ::std::memory_order_relaxed);
      return;
    case sigpipe::IGNORE:
      handler = SIG_IGN;
      ON_BROKEN_PIPE_FLAG_USED.store(1, ::std::memory_order_relaxed);
      break;
    case sigpipe::DEFAULT_ACTION:
      handler = SIG_DFL;
      ON_BROKEN_PIPE_FLAG_USED.store(1, ::std::memory_order_relaxed);
      break;
    default: {
      static constexpr Location loc = Location::at("library/std/src/sys/pal/unix/mod", __LINE__, 1);
      core::panicking::panic("internal error: entered unreachable code", loc);
    }
  }
  if (::signal(SIGPIPE, handler) == SIG_ERR) {
    rt::rtabort("assertion failed: signal(libc::SIGPIPE, handler) != libc::SIG_ERR");
  }
}

}  // namespace internal

void init(isize argc, const char* const* argv, u8 sigpipe) {
  internal::sanitize_standard_fds();
  internal::reset_sigpipe(sigpipe);
  stack_overflow::init();
  args::unix::imp::init(argc, argv);
}

void cleanup() {
  stack_overflow::cleanup();
}

}  // namespace nolm::std::sys::pal::unix
