#include "std/src/io/stdio.h"

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "lang/format_args.h"
#include "std/src/io/impls.h"
#include "std/src/sync/once_lock.h"
#include "std/src/sys/thread_local/native/eager.h"

namespace nolm::std::io::stdio {

using ::nolm::alloc::string::String;
using ::nolm::alloc::vec::Vec;

// ---------------------------------------------------------------------------
// Raw standard input

io::Result<usize> StdinRaw::read(Slice<u8> buf) {
  return handle_ebadf(inner_.read(buf), usize(0));
}

io::Result<Unit> StdinRaw::read_buf(BorrowedCursor& cursor) {
  return handle_ebadf(inner_.read_buf(cursor), Unit());
}

io::Result<usize> StdinRaw::read_vectored(Slice<IoSliceMut> bufs) {
  return handle_ebadf(inner_.read_vectored(bufs), usize(0));
}

io::Result<usize> StdinRaw::read_to_end(Vec<u8>& buf) {
  return handle_ebadf(inner_.read_to_end(buf), usize(0));
}

io::Result<usize> StdinRaw::read_to_string(String& text) {
  return handle_ebadf(inner_.read_to_string(text), usize(0));
}

// A closed input has nothing to fill a buffer with.
io::Result<Unit> StdinRaw::read_exact(Slice<u8> buf) {
  io::Result<Unit> r = inner_.read_exact(buf);
  if (r.is_err() && sys::stdio::unix::is_ebadf(r.error())) {
    return core::result::Err(Error::const_error(error::READ_EXACT_EOF));
  }
  return r;
}

io::Result<Unit> StdinRaw::read_buf_exact(BorrowedCursor& cursor) {
  io::Result<Unit> r = inner_.read_buf_exact(cursor);
  if (r.is_err() && sys::stdio::unix::is_ebadf(r.error())) {
    return core::result::Err(Error::const_error(error::READ_EXACT_EOF));
  }
  return r;
}

// ---------------------------------------------------------------------------
// The shared objects

constinit StderrCell INSTANCE;
static_assert(::std::is_trivially_destructible_v<StderrCell>, "INSTANCE is never destroyed");

namespace {

// Storage whose value is never destroyed: the shared streams must outlive
// every other piece of code of the process, exit handlers included.
template <class T>
union NoDestroy {
  constexpr NoDestroy() : value() {}
  ~NoDestroy() {}
  T value;
};

constinit NoDestroy<sync::OnceLock<StdinCell>> STDIN_SLOT;
constinit NoDestroy<sync::OnceLock<StdoutCell>> STDOUT_SLOT;
sync::OnceLock<StdinCell>& STDIN = STDIN_SLOT.value;
sync::OnceLock<StdoutCell>& STDOUT = STDOUT_SLOT.value;

StdoutCell make_stdout(usize capacity) {
  return StdoutCell(core::cell::RefCell<StdoutWriter>(StdoutWriter(capacity, stdout_raw())));
}

}  // namespace

Stdin stdin() {
  const StdinCell& cell = STDIN.get_or_init([] {
    return StdinCell(StdinReader::with_capacity(sys::stdio::unix::STDIN_BUF_SIZE, stdin_raw()));
  });
  return Stdin(&cell);
}

Stdout stdout() {
  const StdoutCell& cell = STDOUT.get_or_init([] { return make_stdout(STDOUT_BUF_SIZE); });
  return Stdout(&cell);
}

void cleanup() {
  bool created_here = false;
  const StdoutCell& cell = STDOUT.get_or_init([&] {
    // Never used before exit: start unbuffered, nothing to flush.
    created_here = true;
    return make_stdout(0);
  });
  if (created_here) return;

  // Never wait: a thread holding the lock at exit keeps its buffer.
  Option<sync::ReentrantLockGuard<core::cell::RefCell<StdoutWriter>>> guard = cell.try_lock();
  if (guard.is_none()) return;
  core::cell::RefMut<StdoutWriter> writer = (*guard)->borrow_mut();
  // Dropping the old writer flushes it (errors ignored); its replacement
  // has no buffer, so every later write goes straight to descriptor 1.
  StdoutWriter unbuffered(0, stdout_raw());
  StdoutWriter* slot = &*writer;
  slot->~StdoutWriter();
  ::new (static_cast<void*>(slot)) StdoutWriter(::std::move(unbuffered));
}

// ---------------------------------------------------------------------------
// Standard input handle

StdinLock Stdin::lock() const {
  return StdinLock(sync::ignore_poison(inner_->lock()));
}

io::Result<usize> Stdin::read_line(String& text) const {
  return lock().read_line(text);
}

io::Lines<StdinLock> Stdin::lines() const {
  return io::Lines<StdinLock>(lock());
}

io::Result<usize> Stdin::read(Slice<u8> buf) const {
  return lock().read(buf);
}
io::Result<Unit> Stdin::read_buf(BorrowedCursor& cursor) const {
  return lock().read_buf(cursor);
}
io::Result<usize> Stdin::read_vectored(Slice<IoSliceMut> bufs) const {
  return lock().read_vectored(bufs);
}
io::Result<Unit> Stdin::read_exact(Slice<u8> buf) const {
  return lock().read_exact(buf);
}
io::Result<Unit> Stdin::read_buf_exact(BorrowedCursor& cursor) const {
  return lock().read_buf_exact(cursor);
}
io::Result<usize> Stdin::read_to_end(Vec<u8>& buf) const {
  return lock().read_to_end(buf);
}
io::Result<usize> Stdin::read_to_string(String& text) const {
  return lock().read_to_string(text);
}

// ---------------------------------------------------------------------------
// Output capture

::std::atomic<bool> OUTPUT_CAPTURE_USED{false};

namespace {

// This thread's capture sink, if any.
constinit thread_local sys::thread_local_::native::eager::EagerStorage<Option<LocalStream>>
    OUTPUT_CAPTURE;

}  // namespace

core::result::Result<Option<LocalStream>, thread::AccessError> try_set_output_capture(
    Option<LocalStream> sink) {
  if (sink.is_none() && !OUTPUT_CAPTURE_USED.load(::std::memory_order_relaxed)) {
    // Nothing was ever captured: no need to touch the slot.
    return core::result::Ok(Option<LocalStream>());
  }
  OUTPUT_CAPTURE_USED.store(true, ::std::memory_order_relaxed);
  Option<LocalStream>* slot = OUTPUT_CAPTURE.get();
  if (slot == nullptr) return core::result::Err(thread::AccessError{});
  Option<LocalStream> previous = slot->take();
  *slot = ::std::move(sink);
  return core::result::Ok(::std::move(previous));
}

Option<LocalStream> set_output_capture(Option<LocalStream> sink) {
  static constexpr Location loc = Location::at("library/std/src/io/stdio", 1115, 34);
  return try_set_output_capture(::std::move(sink))
      .expect("cannot access a Thread Local Storage value during or after destruction", loc);
}

bool print_to_buffer_if_capture_used(const core::fmt::Arguments& args) {
  if (NOLM_LIKELY(!OUTPUT_CAPTURE_USED.load(::std::memory_order_relaxed))) return false;
  Option<LocalStream>* slot = OUTPUT_CAPTURE.get();
  if (slot == nullptr) return false;
  // The slot stays empty while the text is formatted, so a print from
  // inside that formatting goes to the real stream.
  Option<LocalStream> sink = slot->take();
  if (sink.is_none()) return false;
  {
    sync::MutexGuard<Vec<u8>> bytes = sync::ignore_poison((*sink)->lock());
    (void)io::VecWriter(*bytes).write_fmt(args);
  }
  slot = OUTPUT_CAPTURE.get();
  if (slot != nullptr) *slot = ::std::move(sink);
  return true;
}

// ---------------------------------------------------------------------------
// Printing

namespace {

[[noreturn]] NOLM_COLD void print_failed(Str label, const io::Error& error) {
  static constexpr Location loc = Location::at("library/std/src/io/stdio", 1165, 9);
  core::panicking::panic_fmt(NOLM_FORMAT_ARGS("failed printing to {}: {}", label, error), loc);
}

// `global_stream` is called only when the text is not captured, so a
// captured print does not create the shared stream.
template <class GetStream>
void print_to(const core::fmt::Arguments& args, GetStream global_stream, Str label) {
  if (print_to_buffer_if_capture_used(args)) return;
  io::Result<Unit> r = global_stream().write_fmt(args);
  if (NOLM_UNLIKELY(r.is_err())) print_failed(label, r.error());
}

}  // namespace

void attempt_print_to_stderr(const core::fmt::Arguments& args) {
  if (print_to_buffer_if_capture_used(args)) return;
  (void)stderr().write_fmt(args);
}

core::fmt::Result debug_stream(core::fmt::Formatter& f, Str name) {
  return f.debug_struct(name).finish_non_exhaustive();
}

}  // namespace nolm::std::io::stdio

namespace nolm::std::io {

void _print(const core::fmt::Arguments& args) {
  stdio::print_to(args, stdio::stdout, "stdout");
}

void _eprint(const core::fmt::Arguments& args) {
  stdio::print_to(args, stdio::stderr, "stderr");
}

}  // namespace nolm::std::io
