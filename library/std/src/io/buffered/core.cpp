#include "std/src/io/buffered/core.h"

#include <utility>

#include "core/src/fmt/arguments.h"
#include "lang/format_args.h"

namespace nolm::std::io::buffered {

namespace {

// Removes the bytes already written from the front of the buffer when the
// flushing loop ends, however it ends (success, error or unwinding): the
// unwritten tail moves to the start and the length becomes its size.
class BufGuard {
 public:
  explicit BufGuard(::nolm::alloc::vec::Vec<u8>& buffer) : buffer_(buffer), written_(0) {}
  BufGuard(const BufGuard&) = delete;
  BufGuard& operator=(const BufGuard&) = delete;
  ~BufGuard() {
    if (written_ == 0) return;
    usize rest = buffer_.len() - written_;
    if (rest != 0) __builtin_memmove(buffer_.data(), buffer_.data() + written_, rest);
    buffer_.set_len(rest);
  }

  Slice<const u8> remaining() const {
    return Slice<const u8>(buffer_.data() + written_, buffer_.len() - written_);
  }
  bool done() const { return written_ >= buffer_.len(); }
  // A writer that claims more than it was given has still written at most
  // the whole buffer.
  void consume(usize n) {
    usize rest = buffer_.len() - written_;
    written_ += n < rest ? n : rest;
  }

 private:
  ::nolm::alloc::vec::Vec<u8>& buffer_;
  usize written_;
};

// "a/b" for the buffer field of the Debug forms.
struct UsedOfCapacity {
  usize used;
  usize capacity;
};
core::fmt::Result fmt_used_of_capacity(const void* value, core::fmt::Formatter& f) {
  const auto* v = static_cast<const UsedOfCapacity*>(value);
  return f.write_fmt(NOLM_FORMAT_ARGS("{}/{}", v->used, v->capacity));
}

}  // namespace

io::Result<Unit> flush_buffer(::nolm::alloc::vec::Vec<u8>& buf, bool& panicked, WriteFnRef writer) {
  BufGuard guard(buf);
  while (!guard.done()) {
    panicked = true;
    io::Result<usize> r = writer.write(guard.remaining());
    panicked = false;
    if (r.is_ok()) {
      usize n = r.value();
      if (n == 0) return core::result::Err(Error::const_error(error::BUFFERED_DATA_WRITE_ZERO));
      guard.consume(n);
    } else if (!r.error().is_interrupted()) {
      return core::result::Err(::std::move(r).error());
    }
  }
  return core::result::Ok();
}

Option<usize> last_slice_with_newline(Slice<const IoSlice> bufs) {
  for (usize i = bufs.len; i-- > 0;) {
    Slice<const u8> s = bufs.ptr[i].as_slice();
    Option<usize> hit = s.len <= 15 ? core::slice::memchr::memrchr_naive(u8('\n'), s)
                                    : core::slice::memchr::memrchr(u8('\n'), s);
    if (hit.is_some()) return Option<usize>(i);
  }
  return None;
}

usize saturating_total_len(Slice<const IoSlice> bufs) {
  usize total = 0;
  for (const IoSlice& b : bufs) {
    if (__builtin_add_overflow(total, b.len(), &total)) return ~usize(0);
  }
  return total;
}

core::fmt::Result debug_buffered(core::fmt::Formatter& f, Str name, Str inner_field,
                                 core::fmt::DebugRef inner, usize used, usize capacity) {
  UsedOfCapacity buffer{used, capacity};
  return f.debug_struct(name)
      .field(inner_field, inner)
      .field("buffer", core::fmt::DebugRef(&buffer, &fmt_used_of_capacity))
      .finish();
}

core::fmt::Result debug_writer_panicked(core::fmt::Formatter& f, usize len, usize capacity) {
  UsedOfCapacity buffer{len, capacity};
  return f.debug_struct("WriterPanicked")
      .field("buffer", core::fmt::DebugRef(&buffer, &fmt_used_of_capacity))
      .finish();
}

}  // namespace nolm::std::io::buffered
