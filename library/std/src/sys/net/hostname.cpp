/*
 * Asks the C library for the host name in a heap buffer that grows until the name fits together
 * with its terminator.
 */
#include "std/src/sys/net/hostname.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace nolm::std::sys::net::hostname {

io::Result<::nolm::alloc::vec::Vec<u8>> hostname() {
  long max = ::sysconf(_SC_HOST_NAME_MAX);
  // The extra byte holds the terminator: a limit of 64 gives a buffer of 65.
  usize size = max == -1 ? 256 : usize(max) + 1;
  for (;;) {
    auto made = ::nolm::alloc::vec::Vec<u8>::try_with_capacity(size);
    if (made.is_err()) return Err(io::Error::from(io::ErrorKind::OutOfMemory));
    ::nolm::alloc::vec::Vec<u8> buf = static_cast<decltype(made)&&>(made).value();
    char* p = reinterpret_cast<char*>(buf.data());
    if (::gethostname(p, size) == 0) {
      usize len = ::strnlen(p, size);
      // A length equal to size means no terminator was found.
      if (len < size) {
        buf.set_len(len);
        return Ok(static_cast<::nolm::alloc::vec::Vec<u8>&&>(buf));
      }
    } else {
      int e = errno;
      if (e != ENAMETOOLONG && e != EINVAL) return Err(io::Error::from_raw_os_error(e));
    }
    size = size * 2 > 8 ? size * 2 : 8;
  }
}

}  // namespace nolm::std::sys::net::hostname
