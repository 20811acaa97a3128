// A preload library (LD_PRELOAD) that makes read, readv, write and writev
// fail with EINTR and return short counts at random, on the descriptors
// listed in NOLM_FAULT_FDS (comma-separated, default "0,1"). Of the calls
// with something to transfer, about one in four is interrupted before
// anything moves and one in three of the rest moves only part of what was
// asked (a random length of at least one byte). NOLM_FAULT_SEED seeds the
// choices, so a failing run can be repeated. At exit the library writes
// "fault_inject: I interrupted, S short" to descriptor 2 (never faulted)
// when NOLM_FAULT_REPORT is set, so a test can tell that faults happened.
//
// A correct stream survives any such sequence: it retries EINTR and loops
// over short counts, and nothing it moves is lost, doubled or reordered.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<unsigned long long> g_state{0};
std::atomic<unsigned long long> g_fds{~0ull};  // bit i: descriptor i is faulted

unsigned long long fd_mask() {
  unsigned long long mask = g_fds.load(std::memory_order_relaxed);
  if (mask != ~0ull) return mask;
  const char* list = getenv("NOLM_FAULT_FDS");
  if (list == nullptr) list = "0,1";
  mask = 0;
  for (const char* p = list; *p != '\0';) {
    char* end;
    const long fd = strtol(p, &end, 10);
    if (end == p) break;
    if (fd >= 0 && fd < 63) mask |= 1ull << fd;
    p = *end == ',' ? end + 1 : end;
  }
  g_fds.store(mask, std::memory_order_relaxed);
  return mask;
}

// The next pseudo-random number (xorshift, shared by all threads).
unsigned long long next_random() {
  unsigned long long s = g_state.load(std::memory_order_relaxed);
  if (s == 0) {
    const char* seed = getenv("NOLM_FAULT_SEED");
    unsigned long long first = seed != nullptr ? strtoull(seed, nullptr, 10) : 0;
    first = first * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;  // never 0
    // The first caller seeds; a racing one takes its seed.
    if (g_state.compare_exchange_strong(s, first, std::memory_order_relaxed)) s = first;
  }
  unsigned long long n;
  do {
    n = s;
    n ^= n << 13;
    n ^= n >> 7;
    n ^= n << 17;
  } while (!g_state.compare_exchange_weak(s, n, std::memory_order_relaxed));
  return n;
}

enum class Fault { None, Interrupt, Short };

std::atomic<long> g_interrupted{0};
std::atomic<long> g_shortened{0};

Fault choose(int fd, size_t count) {
  if (fd < 0 || fd >= 63 || count == 0 || (fd_mask() & (1ull << fd)) == 0) return Fault::None;
  const unsigned long long r = next_random();
  if (r % 4 == 0) {
    g_interrupted.fetch_add(1, std::memory_order_relaxed);
    return Fault::Interrupt;
  }
  if (r % 3 == 0 && count > 1) {
    g_shortened.fetch_add(1, std::memory_order_relaxed);
    return Fault::Short;
  }
  return Fault::None;
}

__attribute__((destructor)) void report() {
  if (getenv("NOLM_FAULT_REPORT") == nullptr) return;
  char line[96];
  const int n = snprintf(line, sizeof line, "fault_inject: %ld interrupted, %ld short\n",
                         g_interrupted.load(), g_shortened.load());
  if (n > 0) (void)!::write(2, line, size_t(n));
}

size_t short_count(size_t count) {
  return 1 + next_random() % (count - 1);
}

template <class Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

size_t total(const struct iovec* iov, int n) {
  size_t t = 0;
  for (int i = 0; i < n; ++i) t += iov[i].iov_len;
  return t;
}

// The first `limit` bytes of an iovec list, in `out` (at most 64 entries;
// longer lists are cut there too, which is also a short transfer).
int cut(const struct iovec* iov, int n, size_t limit, struct iovec* out) {
  int k = 0;
  for (int i = 0; i < n && k < 64 && limit > 0; ++i) {
    out[k] = iov[i];
    if (out[k].iov_len > limit) out[k].iov_len = limit;
    limit -= out[k].iov_len;
    ++k;
  }
  return k;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  switch (choose(fd, count)) {
    case Fault::Interrupt:
      errno = EINTR;
      return -1;
    case Fault::Short:
      return next(fd, buf, short_count(count));
    case Fault::None:
      break;
  }
  return next(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  switch (choose(fd, count)) {
    case Fault::Interrupt:
      errno = EINTR;
      return -1;
    case Fault::Short:
      return next(fd, buf, short_count(count));
    case Fault::None:
      break;
  }
  return next(fd, buf, count);
}

extern "C" ssize_t readv(int fd, const struct iovec* iov, int n) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("readv");
  const size_t count = total(iov, n);
  struct iovec part[64];
  switch (choose(fd, count)) {
    case Fault::Interrupt:
      errno = EINTR;
      return -1;
    case Fault::Short:
      return next(fd, part, cut(iov, n, short_count(count), part));
    case Fault::None:
      break;
  }
  return next(fd, iov, n);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int n) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  const size_t count = total(iov, n);
  struct iovec part[64];
  switch (choose(fd, count)) {
    case Fault::Interrupt:
      errno = EINTR;
      return -1;
    case Fault::Short:
      return next(fd, part, cut(iov, n, short_count(count), part));
    case Fault::None:
      break;
  }
  return next(fd, iov, n);
}
