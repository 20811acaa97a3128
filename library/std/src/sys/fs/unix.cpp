#include "std/src/sys/fs/unix.h"

#include <unistd.h>

#include "alloc/src/vec/vec.h"
#include "std/src/sys/pal/common/small_c_string.h"

namespace nolm::std::sys::fs::unix {

using std::path::PathBuf;

io::Result<PathBuf> readlink(std::path::Path path) {
  return pal::common::run_with_cstr(path.as_u8_slice(), [](::nolm::alloc::ffi::CStr c) -> io::Result<PathBuf> {
    ::nolm::alloc::vec::Vec<u8> buf = ::nolm::alloc::vec::Vec<u8>::with_capacity(256);
    for (;;) {
      const usize cap = buf.capacity();
      const isize n = ::readlink(c.as_ptr(), reinterpret_cast<char*>(buf.data()), cap);
      if (n == -1) return Err(io::Error::last_os_error());
      if (static_cast<usize>(n) < cap) {
        buf.set_len(static_cast<usize>(n));
        buf.shrink_to_fit();
        return Ok(PathBuf::from(ffi::OsString::from_vec(::std::move(buf))));
      }
      // Filled to the brim: the target may be longer. Grow (doubling) and
      // read again.
      buf.set_len(cap);
      buf.reserve(1);
      buf.set_len(0);
    }
  });
}

}  // namespace nolm::std::sys::fs::unix
