// The standard streams over a closed descriptor. argv[1] is 0, 1 or 2:
// main closes that descriptor first (start-up would have filled it from
// /dev/null otherwise), uses the stream on it, and reports each result
// with plain write calls on a descriptor that is still open (2 when
// descriptor 1 is closed, 1 otherwise).
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/io/stdio.h"
#include "std/src/sys/args/unix.h"

namespace {

namespace io = nolm::std::io;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::alloc::vec::Vec;

// Changed at most once, by run() before its first report; a report sent to the descriptor under
// test would be lost with it.
int report_fd = 1;

void report(const std::string& text) {
  (void)!write(report_fd, text.data(), text.size());
}

std::string text_of(const String& s) {
  return std::string(s.as_str().data(), s.as_str().size());
}

// Turns a result into one word plus detail. An error shows its message and its kind, a usize
// result shows the count, so a full write of "hello" reads "ok 5". The compile-time branch is
// needed because std::to_string would not compile for a payload such as Unit, which prints as a
// bare "ok".
template <class T>
std::string describe(const io::Result<T>& r) {
  if (r.is_err()) return "err " + text_of(NOLM_FORMAT("{} ({:?})", r.error(), r.error().kind()));
  if constexpr (std::is_same_v<T, usize>) {
    return "ok " + std::to_string(r.value());
  } else {
    return "ok";
  }
}

// Borrows the text without its terminating zero, so "line\n" gives 5 bytes; the text must outlive
// the slice.
Slice<const u8> bytes(const char* text) {
  return Slice<const u8>(reinterpret_cast<const u8*>(text), __builtin_strlen(text));
}

// Output: prints return, writes report their full length, large writes
// (past the line buffer) too.
template <class Handle>
void exercise_output(Handle stream, const char* name) {
  report(std::string(name) + " write " + describe(stream.write(bytes("hello"))) + "\n");
  // Two parts of 3 and 4 bytes: the full length to report is 7, the sum over both parts and not
  // just the first.
  io::IoSlice parts[] = {io::IoSlice(bytes("abc")), io::IoSlice(bytes("defg"))};
  report(std::string(name) + " write_vectored " +
         describe(stream.write_vectored(Slice<const io::IoSlice>(parts))) + "\n");
  report(std::string(name) + " write_all " + describe(stream.write_all(bytes("line\n"))) + "\n");
  std::string big(3000, 'x');
  Slice<const u8> big_bytes(reinterpret_cast<const u8*>(big.data()), big.size());
  report(std::string(name) + " large write " + describe(stream.write(big_bytes)) + "\n");
  report(std::string(name) + " write_fmt " +
         describe(stream.write_fmt(NOLM_FORMAT_ARGS("{} {}\n", 1, 2))) + "\n");
  report(std::string(name) + " flush " + describe(stream.flush()) + "\n");
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  // Needs argv[1] to be present and reads only its first character, so "2" gives 2. Anything but 1
  // or 2 ends up in the input branch below.
  int fd = argv[1][0] - '0';
  report_fd = fd == 1 ? 2 : 1;
  // Nothing may open a descriptor after this. The system hands out the lowest free number, so a
  // new one could take the closed stream's place and the calls below would act on it.
  close(fd);

  if (fd == 1) {
    // The print macros give no result to describe, so the report after them is the evidence that
    // they came back.
    NOLM_PRINTLN("lost {}", 1);
    NOLM_PRINT("lost without a line feed");
    report("println returned\n");
    exercise_output(io::stdout(), "stdout");
    report("raw write " + describe(io::stdio::stdout_raw().write(bytes("abc"))) + "\n");
    io::IoSlice raw_parts[] = {io::IoSlice(bytes("ab")), io::IoSlice(bytes("cde"))};
    report("raw write_vectored " +
           describe(io::stdio::stdout_raw().write_vectored(Slice<const io::IoSlice>(raw_parts))) +
           "\n");
    exercise_output(io::stdio::stdout_raw(), "raw stdout");
    // Stays the last output of this branch: it leaves text pending when run() returns, so the
    // shutdown step also meets the closed descriptor.
    NOLM_PRINT("left in the buffer at exit");
  } else if (fd == 2) {
    NOLM_EPRINTLN("lost {}", 2);
    report("eprintln returned\n");
    exercise_output(io::stderr(), "stderr");
    exercise_output(io::stdio::stderr_raw(), "raw stderr");
  } else {
    io::Stdin in = io::stdin();
    String line;
    io::Result<usize> n = in.read_line(line);
    report("read_line " + describe(n) + " \"" + text_of(line) + "\"\n");
    u8 buf[4];
    report("read " + describe(in.read(Slice<u8>(buf))) + "\n");
    // An exact read can't be satisfied by fewer than the 4 bytes of buf, unlike the plain read
    // before it, so the two results are reported separately.
    report("read_exact " + describe(in.read_exact(Slice<u8>(buf))) + "\n");
    io::BorrowedCursor cursor = io::BorrowedCursor::over(buf, sizeof buf);
    report("read_buf_exact " + describe(in.read_buf_exact(cursor)) + "\n");
    Vec<u8> all;
    report("read_to_end " + describe(in.read_to_end(all)) + "\n");
    String text;
    report("read_to_string " + describe(in.read_to_string(text)) + "\n");
    auto lines = in.lines();
    // Any item the iterator yields counts as "a line"; only an iterator that stops at once prints
    // "end".
    report(std::string("lines ") + (lines.next().is_none() ? "end" : "a line") + "\n");
    // The raw stream on its own, below the buffer: each operation maps the
    // closed descriptor itself.
    io::stdio::StdinRaw raw = io::stdio::stdin_raw();
    report("raw read " + describe(raw.read(Slice<u8>(buf))) + "\n");
    io::BorrowedCursor raw_cursor = io::BorrowedCursor::over(buf, sizeof buf);
    io::Result<nolm::Unit> raw_read_buf = raw.read_buf(raw_cursor);
    // read_buf returns no count, so the cursor's own fill level is printed to show whether any
    // bytes arrived.
    report("raw read_buf " + describe(raw_read_buf) + " filled " +
           std::to_string(raw_cursor.filled) + "\n");
    io::IoSliceMut raw_parts[] = {io::IoSliceMut(Slice<u8>(buf))};
    report("raw read_vectored " + describe(raw.read_vectored(Slice<io::IoSliceMut>(raw_parts))) +
           "\n");
    report("raw read_exact " + describe(raw.read_exact(Slice<u8>(buf))) + "\n");
    io::BorrowedCursor raw_exact = io::BorrowedCursor::over(buf, sizeof buf);
    report("raw read_buf_exact " + describe(raw.read_buf_exact(raw_exact)) + "\n");
    report("raw read_to_end " + describe(raw.read_to_end(all)) + "\n");
    report("raw read_to_string " + describe(raw.read_to_string(text)) + "\n");
  }
  return 0;
}

}  // namespace

NOLM_MAIN(run)
