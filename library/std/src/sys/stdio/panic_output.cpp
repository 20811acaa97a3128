#include "std/src/sys/stdio/panic_output.h"

#include <errno.h>
#include <unistd.h>

#include <limits>

#include "core/src/primitive.h"

namespace nolm::std::sys::stdio {

void write_all_stderr(Str text) {
  // One write may not exceed isize::MAX bytes (the kernel's result must fit
  // its signed return value).
  constexpr usize kMaxChunk = static_cast<usize>(::std::numeric_limits<isize>::max());
  const char* p = text.data();
  usize left = text.size();
  while (left > 0) {
    usize chunk = left < kMaxChunk ? left : kMaxChunk;
    ssize_t n = ::write(2, p, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;  // nothing accepted: give up rather than spin
    p += n;
    left -= static_cast<usize>(n);
  }
}

}  // namespace nolm::std::sys::stdio
