// `io::copy(reader, writer)`: everything from a reader into a writer.
//
// Between two `fs::File`s the data stays in the kernel when it can
// (`copy_file_range`, then `sendfile` or `splice`, see
// sys/pal/unix/kernel_copy.h); whatever the kernel leaves, and every other
// pair of streams, goes through one 8 KiB stack buffer (`default_copy`):
// `read` (interruptions retried) then `write_all`, until a read returns 0.
// The result is the number of bytes copied.
//
// The streams describe themselves for a kernel copy through `properties`
// (their descriptor and its metadata). Only unbuffered streams take the
// kernel path: reading or writing the descriptor of a buffered stream
// directly would pass by the bytes in its buffer.
#pragma once

#include <type_traits>

#include "core/src/api.h"
#include "core/src/primitive.h"
#include "std/src/fs/file.h"
#include "std/src/io/error.h"
#include "std/src/io/stdio.h"
#include "std/src/io/traits.h"
#include "std/src/sys/pal/unix/kernel_copy.h"

namespace nolm::std::io {

NOLM_API io::Result<u64> default_copy(ReadRef reader, WriteAllRef writer);

// CopyRead / CopyWrite: the descriptor and its metadata.
NOLM_API sys::pal::unix::kernel_copy::CopyParams properties(const fs::File& file);
NOLM_API sys::pal::unix::kernel_copy::CopyParams properties(const stdio::StdinLock& lock);
NOLM_API sys::pal::unix::kernel_copy::CopyParams properties(const stdio::StdoutLock& lock);
NOLM_API sys::pal::unix::kernel_copy::CopyParams properties(const stdio::StderrLock& lock);

// The kernel copy between two files, then the buffer for the rest.
NOLM_API io::Result<u64> copy_files(const fs::File& reader, const fs::File& writer);

template <class R, class W>
io::Result<u64> copy(R& reader, W& writer) {
  if constexpr (::std::is_same_v<::std::remove_cv_t<R>, fs::File> &&
                ::std::is_same_v<::std::remove_cv_t<W>, fs::File>) {
    return copy_files(reader, writer);
  } else {
    return default_copy(ReadRef::of(reader), WriteAllRef::of(writer));
  }
}

}  // namespace nolm::std::io
