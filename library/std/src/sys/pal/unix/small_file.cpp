/*
 * Opens, reads and probes files named by raw byte paths, using direct system calls; `read` builds
 * on `open_read_only`, and failures come back as I/O errors.
 */
#include "std/src/sys/pal/unix/small_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "core/src/ops/try.h"
#include "std/src/sys/pal/common/small_c_string.h"
#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::sys::pal::unix::small_file {

using ::nolm::alloc::ffi::CStr;
using ::nolm::alloc::vec::Vec;

io::Result<fd::unix::FileDesc> open_read_only(Slice<const u8> path) {
  return common::run_with_cstr(path, [](CStr c) -> io::Result<fd::unix::FileDesc> {
    int fd = NOLM_TRY(cvt_r([&] { return ::open(c.as_ptr(), O_RDONLY | O_CLOEXEC); }));
    return Ok(fd::unix::FileDesc::from_raw_fd(fd));
  });
}

io::Result<Vec<u8>> read(Slice<const u8> path, usize capacity) {
  fd::unix::FileDesc file = NOLM_TRY(open_read_only(path));
  Vec<u8> bytes = Vec<u8>::with_capacity(capacity);
  NOLM_TRY(file.read_to_end(bytes));
  return Ok(::std::move(bytes));
}

io::Result<bool> try_exists(Slice<const u8> path) {
  return common::run_with_cstr(path, [](CStr c) -> io::Result<bool> {
    struct ::stat st;
    // `stat` follows symbolic links, so a link whose target is missing counts as not existing.
    if (::stat(c.as_ptr(), &st) == 0) return Ok(true);
    // Other failures, such as EACCES on a parent directory, leave the question open and so are not
    // reported as false.
    if (errno == ENOENT) return Ok(false);
    return Err(io::Error::last_os_error());
  });
}

}  // namespace nolm::std::sys::pal::unix::small_file
