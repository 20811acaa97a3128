// The process's standard descriptors 0, 1 and 2 as plain streams.
//
// `Stdin`, `Stdout` and `Stderr` are empty values: each operation is one
// system call on its fixed descriptor, made the way `FileDesc` makes it
// (at most READ_LIMIT bytes and MAX_IOV vectors a call, EINTR passed up),
// but without owning the descriptor, so dropping one closes nothing. The
// vectored calls are true readv/writev calls; `flush` has nothing to do.
//
// These are the bottom layer of the standard streams (io/stdio.h adds the
// closed-descriptor rule, the buffers and the locks). `Stderr` on its own is
// also a writer for reports that must not take any lock: its `write_all`
// loops write(2) until done, retrying EINTR, and fails with "failed to
// write whole buffer" when a call accepts nothing.
#pragma once

#include "core/src/api.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::sys::stdio::unix {

// The buffer size of the standard input's reader.
inline constexpr usize STDIN_BUF_SIZE = 8192;

class Stdin : public io::Read<Stdin> {
 public:
  constexpr Stdin() = default;

  NOLM_API io::Result<usize> read(Slice<u8> buf);
  NOLM_API io::Result<Unit> read_buf(io::BorrowedCursor& cursor);
  NOLM_API io::Result<usize> read_vectored(Slice<io::IoSliceMut> bufs);
  bool is_read_vectored() const { return true; }
};

class Stdout : public io::Write<Stdout> {
 public:
  constexpr Stdout() = default;

  NOLM_API io::Result<usize> write(Slice<const u8> buf);
  NOLM_API io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() { return Ok(); }
};

class Stderr : public io::Write<Stderr> {
 public:
  constexpr Stderr() = default;

  NOLM_API io::Result<usize> write(Slice<const u8> buf);
  NOLM_API io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs);
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() { return Ok(); }
};

// Whether `e` is the `Os` error EBADF: the descriptor is not open.
NOLM_API bool is_ebadf(const io::Error& e);

// The writer for panic and fatal-error reports.
inline Option<Stderr> panic_output() {
  return Stderr();
}

}  // namespace nolm::std::sys::stdio::unix
