#include "std/src/sys/random/linux.h"

#include <errno.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "core/src/ops/try.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/fs/file.h"
#include "std/src/io/error.h"
#include "std/src/io/traits.h"
#include "std/src/sync/once_lock.h"
#include "std/src/sys/fd/unix.h"

// Older C libraries lack getrandom; the system call is made directly then.
extern "C" ssize_t getrandom(void* buf, size_t len, unsigned flags) __attribute__((weak));

namespace nolm::std::sys::random::linux {

constinit ::std::atomic<bool> GETRANDOM_AVAILABLE{true};
constinit ::std::atomic<bool> GRND_INSECURE_AVAILABLE{true};
constinit ::std::atomic<bool> URANDOM_READY{false};

namespace {

using fd::unix::FileDesc;
constexpr long SYS_GETRANDOM = 318;

// A device opened read-only (and close-on-exec), as its descriptor.
io::Result<FileDesc> open_device(std::path::Path path) {
  std::fs::File file = NOLM_TRY(std::fs::File::open(path));
  return Ok(::std::move(file).into_inner().into_inner());
}

isize getrandom_call(u8* buf, usize len, unsigned flags) {
  if (&::getrandom != nullptr) return ::getrandom(buf, len, flags);
  return ::syscall(SYS_GETRANDOM, buf, len, flags);
}

// How the getrandom loop ended.
enum class Outcome { Filled, FallBack };

// Fills `buf` with getrandom; the bytes before `*filled` are done when it
// asks for the fallback.
Outcome fill_with_getrandom(Slice<u8> buf, bool insecure, usize* filled) {
  usize done = 0;
  while (done < buf.len) {
    unsigned flags = 0;
    if (insecure)
      flags =
          GRND_INSECURE_AVAILABLE.load(::std::memory_order_relaxed) ? GRND_INSECURE : GRND_NONBLOCK;
    const isize r = getrandom_call(buf.ptr + done, buf.len - done, flags);
    if (r >= 0) {
      done += static_cast<usize>(r);
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EPERM || err == ENOSYS) {
      GETRANDOM_AVAILABLE.store(false, ::std::memory_order_relaxed);
      *filled = done;
      return Outcome::FallBack;
    }
    if (flags == GRND_NONBLOCK && err == EAGAIN) {
      *filled = done;
      return Outcome::FallBack;
    }
    if (flags == GRND_INSECURE && err == EINVAL) {
      GRND_INSECURE_AVAILABLE.store(false, ::std::memory_order_relaxed);
      continue;
    }
    core::panicking::panic("failed to generate random data");
  }
  return Outcome::Filled;
}

// Blocks until the kernel's pool is initialised: /dev/random polls
// readable from then on.
void wait_for_urandom() {
  io::Result<FileDesc> opened = open_device("/dev/random");
  if (opened.is_err()) NOLM_PANIC("failed to open /dev/random: {:?}", opened.error());
  const FileDesc random = ::std::move(opened).value();
  ::pollfd pfd = {random.as_raw_fd(), POLLIN, 0};
  for (;;) {
    const int r = ::poll(&pfd, 1, -1);
    if (r == -1 && errno == EINTR) continue;
    if (r != 1) core::panicking::panic("poll(\"/dev/random\") failed");
    break;
  }
  NOLM_ASSERT_EQ(pfd.revents, static_cast<short>(POLLIN));
  URANDOM_READY.store(true, ::std::memory_order_relaxed);
}

// The /dev/urandom descriptor stays open until the process ends: the lock
// is never destroyed, so a thread still drawing bytes while the process
// exits never finds it closed.
union UrandomCell {
  constexpr UrandomCell() : lock() {}
  ~UrandomCell() {}
  ::nolm::std::sync::OnceLock<FileDesc> lock;
};
constinit UrandomCell URANDOM;

const FileDesc& urandom() {
  return URANDOM.lock.get_or_init([] {
    io::Result<FileDesc> opened = open_device("/dev/urandom");
    if (opened.is_err()) NOLM_PANIC("failed to generate random data: {:?}", opened.error());
    return ::std::move(opened).value();
  });
}

}  // namespace

void getrandom(Slice<u8> buf, bool insecure) {
  if (buf.len == 0) return;
  usize filled = 0;
  if (GETRANDOM_AVAILABLE.load(::std::memory_order_relaxed)) {
    if (fill_with_getrandom(buf, insecure, &filled) == Outcome::Filled) return;
  }
  if (!insecure && !URANDOM_READY.load(::std::memory_order_relaxed)) wait_for_urandom();
  const FileDesc& file = urandom();
  io::Result<Unit> r =
      io::default_read_exact(io::ReadRef::of(file), Slice<u8>(buf.ptr + filled, buf.len - filled));
  if (r.is_err()) NOLM_PANIC("failed to generate random data: {:?}", r.error());
}

HashmapKeys hashmap_random_keys() {
  u8 bytes[16];
  getrandom(Slice<u8>(bytes, 16), true);
  HashmapKeys keys;
  __builtin_memcpy(&keys.k0, bytes, 8);
  __builtin_memcpy(&keys.k1, bytes + 8, 8);
  return keys;
}

}  // namespace nolm::std::sys::random::linux
