// Reading up to a delimiter from a buffered reader, and reading lines.
#include "core/src/slice/memchr.h"
#include "std/src/io/traits.h"

namespace nolm::std::io {

io::Result<usize> default_read_until(BufReadRef reader, u8 delim,
                                     ::nolm::alloc::vec::Vec<u8>& buf) {
  usize total = 0;
  for (;;) {
    io::Result<Slice<const u8>> filled = reader.fill_buf();
    if (filled.is_err()) {
      if (filled.error().is_interrupted()) continue;
      return Err(::std::move(filled).error());
    }
    Slice<const u8> available = filled.value();
    // memchr scans short spans byte by byte and longer ones a word at a time.
    Option<usize> found = core::slice::memchr::memchr(delim, available);
    if (found.is_some()) {
      usize used = *found + 1;
      buf.extend_from_slice(Slice<const u8>(available.ptr, used));
      reader.consume(used);
      return Ok(total + used);
    }
    usize used = available.len;
    buf.extend_from_slice(available);
    reader.consume(used);
    total += used;
    if (used == 0) return Ok(total);
  }
}

io::Result<usize> default_read_line(BufReadRef reader, ::nolm::alloc::string::String& text) {
  AppendBytesRef op{&reader, [](void* p, ::nolm::alloc::vec::Vec<u8>& bytes) {
                      return default_read_until(*static_cast<BufReadRef*>(p), u8('\n'), bytes);
                    }};
  return append_to_string(text, op);
}

}  // namespace nolm::std::io
