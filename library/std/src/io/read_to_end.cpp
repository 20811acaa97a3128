// Reading to end of stream, exact reads and the UTF-8 guard for text.
#include "core/src/str/validations.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

namespace {

using ::nolm::alloc::vec::Vec;

// One read through the cursor, retrying interrupted errors.
io::Result<Unit> read_buf_retrying(ReadBufRef reader, BorrowedCursor& cursor) {
  for (;;) {
    io::Result<Unit> r = reader.read_buf(cursor);
    if (r.is_ok() || !r.error().is_interrupted()) return r;
  }
}

// Reads at most PROBE_SIZE bytes into a stack buffer and appends them, so
// a vector is only grown when the stream really has more.
io::Result<usize> small_probe_read(ReadBufRef reader, Vec<u8>& buf) {
  u8 probe[PROBE_SIZE] = {};
  BorrowedCursor cursor{probe, PROBE_SIZE, 0, PROBE_SIZE};
  NOLM_TRY(read_buf_retrying(reader, cursor));
  usize n = cursor.filled;
  // Growth failure here is the same error as in the main loop, not a panic.
  if (buf.try_reserve(n).is_err()) return Err(io::Error::from(ErrorKind::OutOfMemory));
  buf.extend_from_slice(Slice<const u8>(probe, n));
  return Ok(n);
}

// The request limit a size hint gives: hint + 1024 rounded up to a
// multiple of DEFAULT_BUF_SIZE, or DEFAULT_BUF_SIZE when that overflows.
usize max_read_size_for_hint(usize hint) {
  usize padded;
  if (__builtin_add_overflow(hint, usize(1024), &padded)) return DEFAULT_BUF_SIZE;
  usize rest = padded % DEFAULT_BUF_SIZE;
  if (rest == 0) return padded;
  usize rounded;
  if (__builtin_add_overflow(padded, DEFAULT_BUF_SIZE - rest, &rounded)) return DEFAULT_BUF_SIZE;
  return rounded;
}

}  // namespace

io::Result<usize> default_read_to_end(ReadBufRef reader, Vec<u8>& buf, Option<usize> size_hint,
                                      usize read_limit) {
  const usize start_len = buf.len();
  const usize start_cap = buf.capacity();
  const bool adaptive = size_hint.is_none();
  usize max_read_size = adaptive ? DEFAULT_BUF_SIZE : max_read_size_for_hint(*size_hint);

  if ((adaptive || *size_hint == 0) && buf.capacity() - buf.len() < PROBE_SIZE) {
    usize n = NOLM_TRY(small_probe_read(reader, buf));
    if (n == 0) return Ok(usize(0));
  }

  // Spare bytes past the filled part that an earlier read left initialised
  // as far as the counts show (what the request-size rule below works
  // from), and the run of reads that returned less than asked.
  usize initialized = 0;
  usize consecutive_short_reads = 0;
  // Spare bytes past the filled part that the reader reported written (a
  // reader that zeroes its buffer first reports all of it). Handing these
  // on as initialised keeps such a reader from zeroing the same spare
  // bytes on every read, which with an unlimited request size would cost
  // time quadratic in the stream length. Growth only happens when the
  // spare part is empty, so this never covers bytes of an old block.
  usize spare_written = 0;
  for (;;) {
    if (buf.len() == buf.capacity() && buf.capacity() == start_cap) {
      // The vector is exactly as full as it came: check for more before
      // doubling it.
      usize n = NOLM_TRY(small_probe_read(reader, buf));
      if (n == 0) return Ok(buf.len() - start_len);
    }
    if (buf.len() == buf.capacity()) {
      if (buf.try_reserve(PROBE_SIZE).is_err()) return Err(io::Error::from(ErrorKind::OutOfMemory));
    }

    usize request = buf.capacity() - buf.len();
    if (request > max_read_size) request = max_read_size;
    if (request > read_limit) request = read_limit;
    const usize was_initialized = initialized < request ? initialized : request;
    BorrowedCursor cursor{buf.data() + buf.len(), request, 0,
                          spare_written < request ? spare_written : request};
    NOLM_TRY(read_buf_retrying(reader, cursor));
    const usize count = cursor.filled;
    buf.set_len(buf.len() + count);
    if (count == 0) return Ok(buf.len() - start_len);
    spare_written = (spare_written > cursor.init ? spare_written : cursor.init) - count;

    const usize seen = was_initialized > count ? was_initialized : count;
    initialized = seen - count;
    consecutive_short_reads = count < request ? consecutive_short_reads + 1 : 0;

    if (adaptive) {
      // A reader that leaves the buffer uninitialised and keeps returning
      // less than asked is limited by what it has, not by the request:
      // stop limiting it.
      if (seen != request && consecutive_short_reads >= 2) max_read_size = ~usize(0);
      // A reader that fills the whole request gets a bigger one next time.
      if (count == request && request >= max_read_size) {
        usize doubled;
        max_read_size =
            __builtin_mul_overflow(max_read_size, usize(2), &doubled) ? ~usize(0) : doubled;
      }
    }
  }
}

io::Result<usize> append_to_string(::nolm::alloc::string::String& text, AppendBytesRef op) {
  // Cuts the bytes back to `len` on every way out, including an unwind;
  // a successful check moves `len` to the new end.
  struct Guard {
    Vec<u8>& bytes;
    usize len;
    ~Guard() { bytes.set_len(len); }
  };
  Vec<u8>& bytes = text.as_mut_vec();
  Guard guard{bytes, bytes.len()};
  io::Result<usize> r = op.append(bytes);
  Slice<const u8> added(bytes.data() + guard.len, bytes.len() - guard.len);
  if (core::str::validations::run_utf8_validation(added).is_err()) {
    if (r.is_err()) return r;
    return Err(io::Error::const_error(error::INVALID_UTF8));
  }
  guard.len = bytes.len();
  return r;
}

io::Result<Unit> default_read_exact(ReadRef reader, Slice<u8> buf) {
  while (!buf.is_empty()) {
    io::Result<usize> r = reader.read(buf);
    if (r.is_err()) {
      if (r.error().is_interrupted()) continue;
      return Err(::std::move(r).error());
    }
    usize n = r.value();
    if (n == 0) return Err(io::Error::const_error(error::READ_EXACT_EOF));
    buf = buf.subslice(n, buf.len);
  }
  return Ok();
}

io::Result<Unit> default_read_buf_exact(ReadBufRef reader, BorrowedCursor& cursor) {
  while (cursor.unfilled_len() != 0) {
    usize before = cursor.filled;
    io::Result<Unit> r = reader.read_buf(cursor);
    if (r.is_err()) {
      if (r.error().is_interrupted()) continue;
      return r;
    }
    if (cursor.filled == before) return Err(io::Error::const_error(error::READ_EXACT_EOF));
  }
  return Ok();
}

}  // namespace nolm::std::io
