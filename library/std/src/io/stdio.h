// The standard streams: `stdin()`, `stdout()`, `stderr()`, their locks,
// the printing entry points behind NOLM_PRINT and friends, and the
// per-thread output capture.
//
//   shared object  contents                                      created
//   STDIN          Mutex< BufReader<StdinRaw>, 8192 bytes >      first stdin()
//   STDOUT         ReentrantLock< RefCell< LineWriter<StdoutRaw>, 1024 > >
//                                                                first stdout()
//   INSTANCE       ReentrantLock< RefCell< StderrRaw > >         static, no buffer
//
// The handles `Stdin`, `Stdout`, `Stderr` hold only the address of their
// object: copy them freely and use them from any thread. Every operation
// on a handle takes the lock for its duration, so one read never splits a
// line between threads and one formatted write is never interleaved with
// another thread's; the `lock()` guards hold it across several operations.
//
// The output locks are re-entrant, and the cell inside is borrowed only for
// one single write at a time, never across a whole formatted text: a print
// from inside the formatting of another print on the same thread lands in
// order between the outer text's pieces. Only a write that starts while
// another write of the same stream is inside its borrow panics "RefCell
// already borrowed".
//
// The raw streams treat a closed descriptor (the `Os` error EBADF) as
// success: input reads as empty, output is discarded as if written, and the
// exact reads fail with "failed to fill whole buffer". The buffered layers
// above them inherit that rule through the raw calls they make.
//
// Output capture: a thread that installed a sink with `set_output_capture`
// prints into that byte vector instead of the real stream (and the default
// panic hook reports there). Until any thread has installed one, printing
// does not touch thread-local storage at all.
//
// At exit, `cleanup()` flushes standard output and makes it unbuffered,
// without ever waiting for its lock.
#pragma once

#include <atomic>
#include <utility>

#include "alloc/src/string.h"
#include "alloc/src/sync.h"
#include "alloc/src/vec/vec.h"
#include "core/src/api.h"
#include "core/src/cell/ref_cell.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/formatter.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/borrowed_cursor.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/io/buffered/line_writer.h"
#include "std/src/io/print.h"
#include "std/src/io/error.h"
#include "std/src/io/io_slice.h"
#include "std/src/io/traits.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sync/reentrant_lock.h"
#include "std/src/sys/stdio/unix.h"
#include "std/src/thread/local.h"

namespace nolm::std::io::stdio {

// ---------------------------------------------------------------------------
// The raw streams: the platform streams with the closed-descriptor rule.

// `result`, or success with `value` when it failed because the descriptor
// is closed.
template <class T>
io::Result<T> handle_ebadf(io::Result<T> result, T value) {
  if (result.is_err() && sys::stdio::unix::is_ebadf(result.error())) {
    return core::result::Ok(::std::move(value));
  }
  return result;
}

class StdinRaw : public io::Read<StdinRaw> {
 public:
  constexpr StdinRaw() = default;

  NOLM_API io::Result<usize> read(Slice<u8> buf);
  NOLM_API io::Result<Unit> read_buf(BorrowedCursor& cursor);
  NOLM_API io::Result<usize> read_vectored(Slice<IoSliceMut> bufs);
  bool is_read_vectored() const { return true; }
  NOLM_API io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf);
  NOLM_API io::Result<usize> read_to_string(::nolm::alloc::string::String& text);
  NOLM_API io::Result<Unit> read_exact(Slice<u8> buf);
  NOLM_API io::Result<Unit> read_buf_exact(BorrowedCursor& cursor);

 private:
  sys::stdio::unix::Stdin inner_;
};

// The writer half shared by the raw output streams; `Inner` is the
// platform stream.
template <class Inner>
class RawWriter : public io::Write<RawWriter<Inner>> {
 public:
  constexpr RawWriter() = default;

  io::Result<usize> write(Slice<const u8> buf) { return handle_ebadf(inner_.write(buf), buf.len); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    io::Result<usize> r = inner_.write_vectored(bufs);
    if (r.is_err() && sys::stdio::unix::is_ebadf(r.error()))
      return core::result::Ok(total_len(bufs));
    return r;
  }
  bool is_write_vectored() const { return true; }
  io::Result<Unit> flush() { return handle_ebadf(inner_.flush(), Unit()); }
  io::Result<Unit> write_all(Slice<const u8> buf) {
    return handle_ebadf(inner_.write_all(buf), Unit());
  }
  io::Result<Unit> write_all_vectored(Slice<IoSlice> bufs) {
    return handle_ebadf(inner_.write_all_vectored(bufs), Unit());
  }
  io::Result<Unit> write_fmt(const core::fmt::Arguments& args) {
    return handle_ebadf(inner_.write_fmt(args), Unit());
  }

 private:
  static usize total_len(Slice<const IoSlice> bufs) {
    usize total = 0;
    for (const IoSlice& b : bufs) total += b.len();
    return total;
  }

  Inner inner_;
};

class StdoutRaw : public RawWriter<sys::stdio::unix::Stdout> {};
class StderrRaw : public RawWriter<sys::stdio::unix::Stderr> {};

inline StdinRaw stdin_raw() {
  return StdinRaw();
}
inline StdoutRaw stdout_raw() {
  return StdoutRaw();
}
inline StderrRaw stderr_raw() {
  return StderrRaw();
}

// ---------------------------------------------------------------------------
// The shared objects.

using StdinReader = buffered::BufReader<StdinRaw>;
using StdoutWriter = buffered::LineWriter<StdoutRaw>;
using StdinCell = sync::Mutex<StdinReader>;
using StdoutCell = sync::ReentrantLock<core::cell::RefCell<StdoutWriter>>;
using StderrCell = sync::ReentrantLock<core::cell::RefCell<StderrRaw>>;

// The standard output's line buffer size.
inline constexpr usize STDOUT_BUF_SIZE = 1024;

// Standard error's shared object: zero-initialised, never created.
NOLM_API extern constinit StderrCell INSTANCE;

// ---------------------------------------------------------------------------
// Standard input

class StdinLock;

class Stdin : public io::Read<Stdin> {
 public:
  // Locks the reader (waiting for other threads); a poisoned lock is taken
  // anyway.
  NOLM_API StdinLock lock() const;

  // One line, appended to `text` with its line feed; 0 at end of input.
  NOLM_API io::Result<usize> read_line(::nolm::alloc::string::String& text) const;
  // Locks the reader and gives its lines; the iterator owns the lock.
  NOLM_API io::Lines<StdinLock> lines() const;

  NOLM_API io::Result<usize> read(Slice<u8> buf) const;
  NOLM_API io::Result<Unit> read_buf(BorrowedCursor& cursor) const;
  NOLM_API io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) const;
  bool is_read_vectored() const { return true; }
  NOLM_API io::Result<Unit> read_exact(Slice<u8> buf) const;
  NOLM_API io::Result<Unit> read_buf_exact(BorrowedCursor& cursor) const;
  NOLM_API io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) const;
  NOLM_API io::Result<usize> read_to_string(::nolm::alloc::string::String& text) const;

  // A handle of `inner`; programs get theirs from `stdin()`.
  explicit Stdin(const StdinCell* inner) : inner_(inner) {}

 private:
  const StdinCell* inner_;
};

// The locked standard input: the buffered reader's operations.
class StdinLock : public io::Read<StdinLock>, public io::BufRead<StdinLock> {
 public:
  StdinLock(StdinLock&&) = default;
  StdinLock& operator=(StdinLock&&) = default;

  io::Result<usize> read(Slice<u8> buf) { return reader().read(buf); }
  io::Result<Unit> read_buf(BorrowedCursor& cursor) { return reader().read_buf(cursor); }
  io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) { return reader().read_vectored(bufs); }
  bool is_read_vectored() const { return true; }
  io::Result<Unit> read_exact(Slice<u8> buf) { return reader().read_exact(buf); }
  io::Result<Unit> read_buf_exact(BorrowedCursor& cursor) {
    return reader().read_buf_exact(cursor);
  }
  io::Result<usize> read_to_end(::nolm::alloc::vec::Vec<u8>& buf) {
    return reader().read_to_end(buf);
  }
  io::Result<usize> read_to_string(::nolm::alloc::string::String& text) {
    return reader().read_to_string(text);
  }

  io::Result<Slice<const u8>> fill_buf() { return reader().fill_buf(); }
  void consume(usize n) { reader().consume(n); }
  io::Result<usize> read_until(u8 delim, ::nolm::alloc::vec::Vec<u8>& buf) {
    return reader().read_until(delim, buf);
  }
  io::Result<usize> read_line(::nolm::alloc::string::String& text) {
    return reader().read_line(text);
  }

 private:
  friend class Stdin;
  explicit StdinLock(sync::MutexGuard<StdinReader> guard) : guard_(::std::move(guard)) {}
  StdinReader& reader() const { return *guard_; }

  sync::MutexGuard<StdinReader> guard_;
};

// ---------------------------------------------------------------------------
// Standard output and standard error

// A held level of an output stream's lock; `Writer` is what the cell holds.
// Each operation borrows the cell for that one write.
template <class Writer>
class OutputLock : public io::Write<OutputLock<Writer>> {
 public:
  using Cell = sync::ReentrantLock<core::cell::RefCell<Writer>>;

  explicit OutputLock(sync::ReentrantLockGuard<core::cell::RefCell<Writer>> guard)
      : guard_(::std::move(guard)) {}
  OutputLock(OutputLock&&) = default;
  OutputLock& operator=(OutputLock&&) = default;

  io::Result<usize> write(Slice<const u8> buf) { return guard_->borrow_mut()->write(buf); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) {
    return guard_->borrow_mut()->write_vectored(bufs);
  }
  bool is_write_vectored() const { return guard_->borrow_mut()->is_write_vectored(); }
  io::Result<Unit> flush() { return guard_->borrow_mut()->flush(); }
  io::Result<Unit> write_all(Slice<const u8> buf) { return guard_->borrow_mut()->write_all(buf); }
  io::Result<Unit> write_all_vectored(Slice<IoSlice> bufs) {
    return guard_->borrow_mut()->write_all_vectored(bufs);
  }
  // `write_fmt` is the mixin's: the formatted text goes piece by piece
  // through `write_all` above, under this one lock level.

 private:
  sync::ReentrantLockGuard<core::cell::RefCell<Writer>> guard_;
};

class StdoutLock : public OutputLock<StdoutWriter> {
  using OutputLock::OutputLock;
};
class StderrLock : public OutputLock<StderrRaw> {
  using OutputLock::OutputLock;
};

// A handle of an output stream: each operation locks for its duration.
template <class Lock>
class OutputHandle : public io::Write<OutputHandle<Lock>> {
 public:
  using Cell = typename Lock::Cell;

  explicit constexpr OutputHandle(const Cell* inner) : inner_(inner) {}

  // Locks the stream (waiting for other threads; the holder may lock again).
  Lock lock() const { return Lock(inner_->lock()); }

  io::Result<usize> write(Slice<const u8> buf) const { return lock().write(buf); }
  io::Result<usize> write_vectored(Slice<const IoSlice> bufs) const {
    return lock().write_vectored(bufs);
  }
  bool is_write_vectored() const { return lock().is_write_vectored(); }
  io::Result<Unit> flush() const { return lock().flush(); }
  io::Result<Unit> write_all(Slice<const u8> buf) const { return lock().write_all(buf); }
  io::Result<Unit> write_all_vectored(Slice<IoSlice> bufs) const {
    return lock().write_all_vectored(bufs);
  }
  // The whole text under one lock level.
  io::Result<Unit> write_fmt(const core::fmt::Arguments& args) const {
    return lock().write_fmt(args);
  }
  io::Result<Unit> write_str_all(Str s) const { return lock().write_str_all(s); }

 private:
  const Cell* inner_;
};

class Stdout : public OutputHandle<StdoutLock> {
  using OutputHandle::OutputHandle;
};
class Stderr : public OutputHandle<StderrLock> {
  using OutputHandle::OutputHandle;
};

// ---------------------------------------------------------------------------
// The handles and the process-wide entry points.

NOLM_API Stdin stdin();
NOLM_API Stdout stdout();
inline Stderr stderr() {
  return Stderr(&INSTANCE);
}

// The output capture's sink: a shared, locked byte vector.
using LocalStream = ::nolm::alloc::sync::Arc<sync::Mutex<::nolm::alloc::vec::Vec<u8>>>;

// Set once any thread has installed a capture; never cleared.
NOLM_API extern ::std::atomic<bool> OUTPUT_CAPTURE_USED;

// Swaps `sink` into this thread's capture slot and returns what was there.
// Panics (as a failed unwrap) once the slot has been destroyed at thread
// exit.
NOLM_API Option<LocalStream> set_output_capture(Option<LocalStream> sink);
// The same, with the destroyed slot as an error (`sink` is then dropped).
// Clearing a capture when none was ever installed touches nothing.
NOLM_API core::result::Result<Option<LocalStream>, thread::AccessError> try_set_output_capture(
    Option<LocalStream> sink);

// Appends the formatted text to this thread's capture if there is one;
// whether it did.
NOLM_API bool print_to_buffer_if_capture_used(const core::fmt::Arguments& args);
// Prints to the capture or standard error, ignoring every failure.
NOLM_API void attempt_print_to_stderr(const core::fmt::Arguments& args);

// Flushes standard output and makes it unbuffered (the shutdown step).
NOLM_API void cleanup();

// `Name { .. }`: the Debug form of every handle and guard.
NOLM_API core::fmt::Result debug_stream(core::fmt::Formatter& f, Str name);

}  // namespace nolm::std::io::stdio

namespace nolm::std::io {
using stdio::attempt_print_to_stderr;
using stdio::set_output_capture;
using stdio::stderr;
using stdio::Stderr;
using stdio::StderrLock;
using stdio::stdin;
using stdio::Stdin;
using stdio::StdinLock;
using stdio::stdout;
using stdio::Stdout;
using stdio::StdoutLock;
using stdio::try_set_output_capture;
}  // namespace nolm::std::io

#define NOLM_STDIO_DEBUG_(Type)                                          \
  template <>                                                            \
  struct nolm::core::fmt::Debug<nolm::std::io::stdio::Type> {            \
    static Result fmt(const nolm::std::io::stdio::Type&, Formatter& f) { \
      return nolm::std::io::stdio::debug_stream(f, #Type);               \
    }                                                                    \
  };
NOLM_STDIO_DEBUG_(Stdin)
NOLM_STDIO_DEBUG_(StdinLock)
NOLM_STDIO_DEBUG_(Stdout)
NOLM_STDIO_DEBUG_(StdoutLock)
NOLM_STDIO_DEBUG_(Stderr)
NOLM_STDIO_DEBUG_(StderrLock)
#undef NOLM_STDIO_DEBUG_
