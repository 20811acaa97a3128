#include "std/src/io/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "std/src/sys/pal/unix/cvt.h"

namespace nolm::std::io {

io::Result<Pipe> anon_pipe() {
  int fds[2];
  NOLM_TRY(sys::pal::unix::cvt(::pipe2(fds, O_CLOEXEC)));
  // The reader is owned before the writer is checked, so a panic on the
  // second number closes the first end as it unwinds.
  PipeReader reader = PipeReader::from_raw_fd(fds[0]);
  PipeWriter writer = PipeWriter::from_raw_fd(fds[1]);
  return Ok(Pipe(static_cast<PipeReader&&>(reader), static_cast<PipeWriter&&>(writer)));
}

}  // namespace nolm::std::io
