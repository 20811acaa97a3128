/*
 * Copies through a read/write loop over a stack buffer; for two files a descriptor-level copy runs
 * first, and the loop takes over if that neither ends nor fails.
 */
#include "std/src/io/copy.h"

namespace nolm::std::io {

namespace kernel_copy = sys::pal::unix::kernel_copy;

io::Result<u64> default_copy(ReadRef reader, WriteAllRef writer) {
  u8 buf[DEFAULT_BUF_SIZE];
  u64 total = 0;
  for (;;) {
    io::Result<usize> r = reader.read(Slice<u8>(buf, sizeof buf));
    if (r.is_err()) {
      // An interrupted read is retried with `total` unchanged; any other error returns without the
      // count of bytes already written.
      if (r.error().is_interrupted()) continue;
      return Err(::std::move(r).error());
    }
    const usize n = r.value();
    if (n == 0) return Ok(total);
    NOLM_TRY(writer.write_all(Slice<const u8>(buf, n)));
    total += n;
  }
}

kernel_copy::CopyParams properties(const fs::File& file) {
  return kernel_copy::fd_properties(file.as_raw_fd());
}
// The lock only selects the overload; the descriptor number is fixed.
kernel_copy::CopyParams properties(const stdio::StdinLock&) {
  return kernel_copy::fd_properties(0);
}
kernel_copy::CopyParams properties(const stdio::StdoutLock&) {
  return kernel_copy::fd_properties(1);
}
kernel_copy::CopyParams properties(const stdio::StderrLock&) {
  return kernel_copy::fd_properties(2);
}

io::Result<u64> copy_files(const fs::File& reader, const fs::File& writer) {
  kernel_copy::CopyResult r = kernel_copy::copy_descriptors(properties(reader), properties(writer));
  switch (r.kind()) {
    case kernel_copy::CopyResult::Kind::Ended:
      return Ok(r.written());
    case kernel_copy::CopyResult::Kind::Error:
      return Err(r.take_error());
    default:
      break;
  }
  fs::File& in = const_cast<fs::File&>(reader);
  fs::File& out = const_cast<fs::File&>(writer);
  // Counts only what the loop itself moves, so the earlier bytes are added below: 4096 from the
  // kernel and 100 here return 4196.
  const u64 rest = NOLM_TRY(default_copy(ReadRef::of(in), WriteAllRef::of(out)));
  return Ok(r.written() + rest);
}

}  // namespace nolm::std::io
