// Numbered lines through the standard streams, run under the fault
// injector (tests/fault_inject) by the tests. The scenario is argv[1]:
//
//   print N [FILE]     prints "line 0" ... "line N-1" with NOLM_PRINTLN to
//                      standard output (to FILE when given)
//   bufwrite N [FILE]  the same lines through a BufWriter over stdout(), in
//                      writes of varying size
//   read N [FILE]      reads standard input (FILE when given) line by line
//                      through a BufReader over stdin(), checks that the
//                      lines are "line 0" ... "line N-1" and then end, and
//                      prints "read N lines"
//   raw N              N read calls of 4096 bytes on descriptor 0, without
//                      the library: prints how many were interrupted, how
//                      many came back short (before the end) and the bytes
//                      read in all, retrying until the end of the input
//
// Any error or mismatch panics (exit 101) with what it saw.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "alloc/src/string.h"
#include "lang/prelude.h"
#include "std/src/io/buffered/buf_reader.h"
#include "std/src/io/buffered/buf_writer.h"
#include "std/src/io/stdio.h"
#include "std/src/sys/args/unix.h"

namespace {

namespace io = nolm::std::io;

void redirect(const char* path, int fd, int flags) {
  const int opened = open(path, flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) NOLM_PANIC("cannot open {}", nolm::Str::from_cstr(path));
  close(opened);
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  if (argv[1] == nullptr || argv[2] == nullptr) return 64;
  const std::string what = argv[1];
  const long n = atol(argv[2]);
  const char* file = argv[3];

  if (what == "print" || what == "bufwrite") {
    if (file != nullptr) redirect(file, 1, O_WRONLY | O_CREAT | O_TRUNC);
    if (what == "print") {
      for (long i = 0; i < n; ++i) NOLM_PRINTLN("line {}", i);
      return 0;
    }
    // Capacities and write sizes that do not divide each other, so that
    // lines straddle every buffer boundary.
    io::BufWriter<io::Stdout> out(1000, io::stdout());
    std::string pending;
    for (long i = 0; i < n; ++i) {
      pending += "line " + std::to_string(i) + "\n";
      if (pending.size() >= size_t(1 + i % 1500)) {
        out.write_all(nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(pending.data()),
                                                  pending.size()))
            .unwrap();
        pending.clear();
      }
    }
    out.write_all(nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(pending.data()),
                                              pending.size()))
        .unwrap();
    out.flush().unwrap();
    return 0;
  }
  if (what == "raw") {
    long interrupted = 0, short_reads = 0, bytes = 0;
    char buf[4096];
    for (long calls = 0;; ++calls) {
      const ssize_t r = read(0, buf, sizeof buf);
      if (r < 0 && errno == EINTR) {
        ++interrupted;
        continue;
      }
      if (r <= 0) break;
      if (r < ssize_t(sizeof buf) && calls < n) ++short_reads;
      bytes += r;
    }
    NOLM_PRINTLN("interrupted {} short {} bytes {}", interrupted, short_reads, bytes);
    return 0;
  }
  if (what == "read") {
    if (file != nullptr) redirect(file, 0, O_RDONLY);
    io::BufReader<io::Stdin> in(777, io::stdin());
    nolm::alloc::string::String line;
    long count = 0;
    for (;;) {
      line.clear();
      const nolm::usize got = in.read_line(line).unwrap();
      if (got == 0) break;
      const std::string expected = "line " + std::to_string(count) + "\n";
      const nolm::Str text = line.as_str();
      if (std::string(text.data(), text.size()) != expected) {
        NOLM_PANIC("line {} is {:?}", count, text);
      }
      ++count;
    }
    if (count != n) NOLM_PANIC("{} lines, expected {}", count, n);
    NOLM_PRINTLN("read {} lines", count);
    return 0;
  }
  return 64;
}

}  // namespace

NOLM_MAIN(run)
