// The stream interfaces: `Read`, `Write`, `BufRead`, `Seek`.
//
// Each interface is a CRTP mixin. A stream derives publicly from the mixins
// it implements and defines their required operations:
//
//   Read<S>     io::Result<usize> read(Slice<u8> buf)
//   Write<S>    io::Result<usize> write(Slice<const u8> buf); io::Result<Unit> flush()
//   BufRead<S>  io::Result<Slice<const u8>> fill_buf(); void consume(usize n)
//   Seek<S>     io::Result<u64> seek(SeekFrom pos)
//
// The mixin holds no data; it reaches the stream with `self()` and
// provides the other operations as members. A stream that has a better
// version of a provided operation defines a member of the same name, which
// hides the mixin's; the mixins always go through `self()`, so e.g.
// `write_fmt` uses the stream's own `write_all` when it has one.
//
// The long loops behind the provided operations are compiled once into the
// library as type-erased cores (`default_read_to_end`, `default_write_all`,
// `default_read_until`, ...) that take the stream as a data pointer plus the
// one or two operations they call; the members here only erase the stream
// and forward. Every core retries interrupted errors (`Error::is_interrupted`)
// and passes every other error through unchanged; data read or written
// before an error stays where it was stored.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/string.h"
#include "alloc/src/vec/vec.h"
#include "core/src/iter/cursor.h"
#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"

namespace nolm::std::io {

// The default chunk for reading and copying.
inline constexpr usize DEFAULT_BUF_SIZE = 8192;
// The size of the small reads that check for end of stream before a
// vector is grown.
inline constexpr usize PROBE_SIZE = 32;
// The most slices one vectored whole write hands to a stream at once.
inline constexpr usize MAX_WRITE_SLICES = 1024;

// A position to seek to: from the start, the end, or the current position.
struct SeekFrom {
  enum class Tag : u8 { Start, End, Current };
  Tag tag;
  u64 value;  // the offset; for End and Current the bits of a signed value

  static constexpr SeekFrom Start(u64 offset) { return SeekFrom{Tag::Start, offset}; }
  static constexpr SeekFrom End(i64 offset) { return SeekFrom{Tag::End, static_cast<u64>(offset)}; }
  static constexpr SeekFrom Current(i64 offset) {
    return SeekFrom{Tag::Current, static_cast<u64>(offset)};
  }
  constexpr u64 start_offset() const { return value; }
  constexpr i64 signed_offset() const { return static_cast<i64>(value); }

  friend constexpr bool operator==(const SeekFrom& a, const SeekFrom& b) {
    return a.tag == b.tag && a.value == b.value;
  }
};

// ---------------------------------------------------------------------------
// Type-erased stream references taken by the cores. Each is (data pointer,
// operation); `of(stream)` makes one calling the stream's member, its own
// or the mixin's.

struct ReadRef {
  void* data;
  io::Result<usize> (*read_fn)(void* data, Slice<u8> buf);

  io::Result<usize> read(Slice<u8> buf) const { return read_fn(data, buf); }
  template <class R>
  static ReadRef of(R& r) {
    return {const_cast<void*>(static_cast<const void*>(&r)),
            [](void* p, Slice<u8> buf) { return static_cast<R*>(p)->read(buf); }};
  }
};

struct ReadBufRef {
  void* data;
  io::Result<Unit> (*read_buf_fn)(void* data, BorrowedCursor& cursor);

  io::Result<Unit> read_buf(BorrowedCursor& cursor) const { return read_buf_fn(data, cursor); }
  template <class R>
  static ReadBufRef of(R& r) {
    return {const_cast<void*>(static_cast<const void*>(&r)),
            [](void* p, BorrowedCursor& c) { return static_cast<R*>(p)->read_buf(c); }};
  }
};

struct WriteFnRef {
  void* data;
  io::Result<usize> (*write_fn)(void* data, Slice<const u8> buf);

  io::Result<usize> write(Slice<const u8> buf) const { return write_fn(data, buf); }
  template <class W>
  static WriteFnRef of(W& w) {
    return {const_cast<void*>(static_cast<const void*>(&w)),
            [](void* p, Slice<const u8> buf) { return static_cast<W*>(p)->write(buf); }};
  }
};

struct WriteVectoredRef {
  void* data;
  io::Result<usize> (*write_vectored_fn)(void* data, Slice<const IoSlice> bufs);

  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) const {
    return write_vectored_fn(data, bufs);
  }
  template <class W>
  static WriteVectoredRef of(W& w) {
    return {const_cast<void*>(static_cast<const void*>(&w)),
            [](void* p, Slice<const IoSlice> b) { return static_cast<W*>(p)->write_vectored(b); }};
  }
};

struct WriteAllRef {
  void* data;
  io::Result<Unit> (*write_all_fn)(void* data, Slice<const u8> buf);

  io::Result<Unit> write_all(Slice<const u8> buf) const { return write_all_fn(data, buf); }
  template <class W>
  static WriteAllRef of(W& w) {
    return {const_cast<void*>(static_cast<const void*>(&w)),
            [](void* p, Slice<const u8> buf) { return static_cast<W*>(p)->write_all(buf); }};
  }
};

struct BufReadRef {
  void* data;
  io::Result<Slice<const u8>> (*fill_buf_fn)(void* data);
  void (*consume_fn)(void* data, usize n);

  io::Result<Slice<const u8>> fill_buf() const { return fill_buf_fn(data); }
  void consume(usize n) const { consume_fn(data, n); }
  template <class B>
  static BufReadRef of(B& b) {
    return {const_cast<void*>(static_cast<const void*>(&b)),
            [](void* p) { return static_cast<B*>(p)->fill_buf(); },
            [](void* p, usize n) { static_cast<B*>(p)->consume(n); }};
  }
};

// An operation that appends bytes to a vector and returns the count (the
// byte-level half of reading into text).
struct AppendBytesRef {
  void* data;
  io::Result<usize> (*append_fn)(void* data, ::nolm::alloc::vec::Vec<u8>& buf);

  io::Result<usize> append(::nolm::alloc::vec::Vec<u8>& buf) const { return append_fn(data, buf); }
};

// ---------------------------------------------------------------------------
// The cores (std/src/io/*.cpp).

// The largest request `default_read_to_end` passes in one read when the
// caller sets no lower limit.
inline constexpr usize NO_READ_LIMIT = ~usize(0);

// Appends everything up to end of stream to `buf` and returns the count
// appended. Small probe reads keep an empty or exactly full vector from
// growing at end of stream; without a hint the request size starts at
// DEFAULT_BUF_SIZE and adapts; with one it is hint + 1024 rounded up to a
// multiple of DEFAULT_BUF_SIZE. No request exceeds `read_limit` bytes.
// Growth failure is the bare kind OutOfMemory.
NOLM_API io::Result<usize> default_read_to_end(ReadBufRef reader, ::nolm::alloc::vec::Vec<u8>& buf,
                                               Option<usize> size_hint,
                                               usize read_limit = NO_READ_LIMIT);
// The UTF-8 guard: runs `op` on the text's bytes and keeps what it
// appended only when that is valid UTF-8 ("stream did not contain valid
// UTF-8" otherwise, or the operation's own error); the text is cut back to
// its old length when the operation unwinds.
NOLM_API io::Result<usize> append_to_string(::nolm::alloc::string::String& text, AppendBytesRef op);
// Fills `buf` completely ("failed to fill whole buffer" at end of stream).
NOLM_API io::Result<Unit> default_read_exact(ReadRef reader, Slice<u8> buf);
NOLM_API io::Result<Unit> default_read_buf_exact(ReadBufRef reader, BorrowedCursor& cursor);
// Writes all of `buf` ("failed to write whole buffer" when a write takes 0).
NOLM_API io::Result<Unit> default_write_all(WriteFnRef writer, Slice<const u8> buf);
// Writes every byte of `bufs`, advancing the slices in place as it goes;
// at most MAX_WRITE_SLICES slices per vectored write.
NOLM_API io::Result<Unit> default_write_all_vectored(WriteVectoredRef writer, Slice<IoSlice> bufs);
// Formats `args` into the writer's `write_all`, returning the writer's
// error; panics when formatting fails while the writer did not.
NOLM_API io::Result<Unit> default_write_fmt(WriteAllRef writer, const core::fmt::Arguments& args);
// Appends the bytes up to and including `delim` (or to end of stream).
NOLM_API io::Result<usize> default_read_until(BufReadRef reader, u8 delim,
                                              ::nolm::alloc::vec::Vec<u8>& buf);
// `read_until` of a line feed under the UTF-8 guard.
NOLM_API io::Result<usize> default_read_line(BufReadRef reader,
                                             ::nolm::alloc::string::String& text);

// ---------------------------------------------------------------------------
// The mixins.

template <class Self>
struct Read {
  // The first non-empty buffer, read with `read`.
  io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) {
    for (const IoSliceMut& b : bufs) {
      if (!b.is_empty()) return self().read(b.as_mut_slice());
    }
    return self().read(Slice<u8>());
  }
  bool is_read_vectored() const { return false; }

  // Zeroes the uninitialised part of the cursor's buffer, then reads into
  // the unfilled part.
  io::Result<Unit> read_buf(BorrowedCursor& cursor) {
    if (cursor.init < cursor.capacity) {
      __builtin_memset(cursor.buf + cursor.init, 0, cursor.capacity - cursor.init);
      cursor.init = cursor.capacity;
    }
    usize n = NOLM_TRY(self().read(Slice<u8>(cursor.unfilled_ptr(), cursor.unfilled_len())));
    cursor.advance(n);
    return Ok();
  }

  io::Result<Unit> read_exact(Slice<u8> buf) {
    return default_read_exact(ReadRef::of(self()), buf);
  }
  io::Result<Unit> read_buf_exact(BorrowedCursor& cursor) {
    return default_read_buf_exact(ReadBufRef::of(self()), cursor);
  }
  io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) {
    return default_read_to_end(ReadBufRef::of(self()), buf, None);
  }
  io::Result<usize> read_to_string(::nolm::alloc::string::String& text) {
    AppendBytesRef op{&self(), [](void* p, ::nolm::alloc::vec::Vec<u8>& v) {
                        return static_cast<Self*>(p)->read_to_end(v);
                      }};
    return append_to_string(text, op);
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

template <class Self>
struct Write {
  // The first non-empty buffer, written with `write`.
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    for (const IoSlice& b : bufs) {
      if (!b.is_empty()) return self().write(b.as_slice());
    }
    return self().write(Slice<const u8>());
  }
  bool is_write_vectored() const { return false; }

  io::Result<Unit> write_all(Slice<const u8> buf) {
    return default_write_all(WriteFnRef::of(self()), buf);
  }
  io::Result<Unit> write_all_vectored(Slice<IoSlice> bufs) {
    return default_write_all_vectored(WriteVectoredRef::of(self()), bufs);
  }
  io::Result<Unit> write_fmt(const core::fmt::Arguments& args) {
    return default_write_fmt(WriteAllRef::of(self()), args);
  }
  // All the bytes of a text, through `write_all`.
  io::Result<Unit> write_str_all(Str s) {
    return self().write_all(Slice<const u8>(s.bytes(), s.len));
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

template <class B>
class Lines;

template <class Self>
struct BufRead {
  io::Result<usize> read_until(u8 delim, ::nolm::alloc::vec::Vec<u8>& buf) {
    return default_read_until(BufReadRef::of(self()), delim, buf);
  }
  io::Result<usize> read_line(::nolm::alloc::string::String& text) {
    return default_read_line(BufReadRef::of(self()), text);
  }
  // Whether any bytes are left before end of stream (may read).
  io::Result<bool> has_data_left() {
    Slice<const u8> available = NOLM_TRY(self().fill_buf());
    return Ok(!available.is_empty());
  }
  // The lines of the stream: `lines()` on an lvalue borrows the stream, on
  // an rvalue takes it over.
  Lines<Self&> lines() & { return Lines<Self&>(self()); }
  Lines<Self> lines() && { return Lines<Self>(static_cast<Self&&>(self())); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

template <class Self>
struct Seek {
  io::Result<Unit> rewind() {
    NOLM_TRY(self().seek(SeekFrom::Start(0)));
    return Ok();
  }
  io::Result<u64> stream_position() { return self().seek(SeekFrom::Current(0)); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

// The lines of a buffered reader: each `next()` is a line without its
// "\n" or "\r\n", an error, or None at end of stream.
template <class B>
class Lines {
 public:
  explicit Lines(B reader) : reader_(static_cast<B&&>(reader)) {}

  Option<io::Result<::nolm::alloc::string::String>> next() {
    ::nolm::alloc::string::String line;
    io::Result<usize> r = reader_.read_line(line);
    if (r.is_err())
      return Option<io::Result<::nolm::alloc::string::String>>(Err(::std::move(r).error()));
    if (r.value() == 0) return None;
    ::nolm::alloc::vec::Vec<u8>& bytes = line.as_mut_vec();
    usize len = bytes.len();
    if (len != 0 && bytes.data()[len - 1] == '\n') {
      --len;
      if (len != 0 && bytes.data()[len - 1] == '\r') --len;
      bytes.set_len(len);
    }
    return Option<io::Result<::nolm::alloc::string::String>>(Ok(::std::move(line)));
  }

  // Range-for drains the iterator (core/src/iter/cursor.h).
  auto begin() { return ::nolm::core::iter::Cursor<Lines>(this); }
  ::nolm::core::iter::End end() const { return {}; }

  B& get_ref() { return reader_; }

 private:
  B reader_;
};

}  // namespace nolm::std::io

template <>
struct nolm::core::fmt::Debug<nolm::std::io::SeekFrom> {
  NOLM_API static Result fmt(const nolm::std::io::SeekFrom& s, Formatter& f);
};
