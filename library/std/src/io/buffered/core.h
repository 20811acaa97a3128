// The non-generic cores of the buffered streams, compiled once into the
// library: the flushing loop of `BufWriter` (with the guard that keeps the
// unwritten bytes at the front of the buffer), the byte searches of the
// line rules, and the Debug forms.
//
// Writers are passed type-erased, as an object pointer and its `write`; the one indirect call per
// inner write is nothing beside the system call behind it.
#pragma once

#include <string.h>

#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/memchr.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"

namespace nolm::std::io::buffered {

// Writes the whole of `buf` to the writer, one `write` call after another,
// `panicked` set during each call. Interrupted calls are retried; a call
// that accepts nothing ends with "failed to write the buffered data"
// (WriteZero); any other error is returned. On every exit, unwinding
// included, the bytes that were written are removed from the front of
// `buf`, so the unwritten rest stays there in order.
NOLM_API io::Result<Unit> flush_buffer(::nolm::alloc::vec::Vec<u8>& buf, bool& panicked,
                                       WriteFnRef writer);

// The index of the last line feed of `text`. Every write of a line writer
// searches its whole text, mostly a few short pieces of one formatted line,
// so this takes the C library's vectorised search: the word-at-a-time
// search spends most of its time on the unaligned ends of short texts.
inline Option<usize> last_newline(Slice<const u8> text) {
  if (text.len == 0) return None;
  const void* hit = ::memrchr(text.ptr, '\n', text.len);
  if (hit == nullptr) return None;
  return static_cast<usize>(static_cast<const u8*>(hit) - text.ptr);
}

// The index of the last of `bufs` that holds a line feed, scanning from the
// back (byte by byte for spans of at most 15 bytes, a word at a time for
// longer ones).
NOLM_API Option<usize> last_slice_with_newline(Slice<const IoSlice> bufs);

// The sum of the lengths of `bufs`, saturating at the largest value.
NOLM_API usize saturating_total_len(Slice<const IoSlice> bufs);

// `Name { <inner_field>: <inner Debug>, buffer: <used>/<capacity> }`.
NOLM_API core::fmt::Result debug_buffered(core::fmt::Formatter& f, Str name, Str inner_field,
                                          core::fmt::DebugRef inner, usize used, usize capacity);

// `WriterPanicked { buffer: <len>/<capacity> }`.
NOLM_API core::fmt::Result debug_writer_panicked(core::fmt::Formatter& f, usize len,
                                                 usize capacity);

}  // namespace nolm::std::io::buffered
