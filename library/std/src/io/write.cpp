// Whole writes, vectored whole writes and formatted writes.
#include "core/src/fmt/write.h"
#include "core/src/panicking.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

io::Result<Unit> default_write_all(WriteFnRef writer, Slice<const u8> buf) {
  while (!buf.is_empty()) {
    io::Result<usize> r = writer.write(buf);
    if (r.is_err()) {
      if (r.error().is_interrupted()) continue;
      return Err(::std::move(r).error());
    }
    usize n = r.value();
    if (n == 0) return Err(io::Error::const_error(error::WRITE_ALL_EOF));
    buf = buf.subslice(n, buf.len);
  }
  return Ok();
}

io::Result<Unit> default_write_all_vectored(WriteVectoredRef writer, Slice<IoSlice> bufs) {
  // Leading empty slices would make the writer report 0 for a call that
  // had nothing to write.
  IoSlice::advance_slices(bufs, 0);
  while (!bufs.is_empty()) {
    usize count = bufs.len < MAX_WRITE_SLICES ? bufs.len : MAX_WRITE_SLICES;
    io::Result<usize> r = writer.write_vectored(Slice<const IoSlice>(bufs.ptr, count));
    if (r.is_err()) {
      if (r.error().is_interrupted()) continue;
      return Err(::std::move(r).error());
    }
    usize n = r.value();
    if (n == 0) return Err(io::Error::const_error(error::WRITE_ALL_EOF));
    IoSlice::advance_slices(bufs, n);
  }
  return Ok();
}

namespace {

// The formatter's text sink over a writer: every piece goes to the
// writer's `write_all`, and the first failure is kept for the caller
// (a later one replaces it).
struct Adapter {
  WriteAllRef inner;
  Option<io::Error> error;

  core::fmt::Result write_str(Str s) {
    io::Result<Unit> r = inner.write_all(Slice<const u8>(s.bytes(), s.len));
    if (r.is_ok()) return core::fmt::ok();
    error = Option<io::Error>(::std::move(r).error());
    return core::fmt::err();
  }
};

[[noreturn]] NOLM_COLD void formatting_failed_without_stream_error() {
  static constexpr Location loc = Location::at("library/std/src/io/mod", 648, 17);
  core::panicking::panic(
      "a formatting trait implementation returned an error when the underlying stream did not",
      loc);
}

}  // namespace

io::Result<Unit> default_write_fmt(WriteAllRef writer, const core::fmt::Arguments& args) {
  Adapter out{writer, None};
  if (core::fmt::write(core::fmt::as_write(out), args).is_ok()) return Ok();
  if (out.error.is_none()) formatting_failed_without_stream_error();
  return Err(*::std::move(out.error));
}

}  // namespace nolm::std::io
