// Standard output around the shutdown step, entered through NOLM_MAIN. The
// scenario is argv[1]:
//
//   partial                 a line, then text without a line feed; main returns
//   held-lock               another thread holds the output lock, with text
//                           buffered, while main returns
//   cleanup-unused          the shutdown step before any use of standard
//                           output, then a print and _exit
//   cleanup-used            a print with a line feed, one without, the
//                           shutdown step, one more print, then _exit
//   cleanup-holding         the shutdown step while this thread holds the
//                           output lock with text buffered, then _exit
//   broken-pipe             a print to a pipe whose reading end is closed
//   stderr-unbuffered       an error print and a write without a line feed,
//                           then _exit
//
// _exit skips the shutdown step of main's return, so whatever reaches
// descriptor 1 in the cleanup-* scenarios was written by the explicit call
// or went out unbuffered after it.
#include <unistd.h>

#include <string>
#include <thread>

#include "lang/prelude.h"
#include "std/src/io/stdio.h"
#include "std/src/rt.h"
#include "std/src/sys/args/unix.h"

namespace {

namespace io = nolm::std::io;
using nolm::Slice;
using nolm::u8;

Slice<const u8> bytes(const char* text) {
  return Slice<const u8>(reinterpret_cast<const u8*>(text), __builtin_strlen(text));
}

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  std::string what = argv[1];

  if (what == "partial") {
    NOLM_PRINTLN("a whole line");
    NOLM_PRINT("no line feed {}", 7);
    return 0;
  }
  if (what == "held-lock") {
    NOLM_PRINTLN("main done");
    int ready[2];
    if (pipe(ready) != 0) return 2;
    std::thread holder([&] {
      io::StdoutLock lock = io::stdout().lock();
      (void)lock.write_all(bytes("buffered by the holder"));
      (void)!write(ready[1], "x", 1);
      for (;;) pause();  // holds the lock until the process ends
    });
    holder.detach();
    char c;
    if (read(ready[0], &c, 1) != 1) return 3;
    return 0;
  }
  if (what == "cleanup-unused") {
    nolm::std::rt::cleanup();
    NOLM_PRINT("straight through");
    _exit(0);
  }
  if (what == "cleanup-used") {
    NOLM_PRINTLN("first");
    NOLM_PRINT("second ");
    nolm::std::rt::cleanup();
    NOLM_PRINT("third");
    _exit(0);
  }
  if (what == "cleanup-holding") {
    io::StdoutLock lock = io::stdout().lock();
    (void)lock.write_all(bytes("held here"));
    nolm::std::rt::cleanup();
    (void)lock.write_all(bytes(", then more"));
    _exit(0);
  }
  if (what == "stderr-unbuffered") {
    NOLM_EPRINT("no line feed {}", 1);
    (void)io::stderr().write_all(bytes(", then a write"));
    _exit(0);
  }
  if (what == "broken-pipe") {
    int ends[2];
    if (pipe(ends) != 0) return 2;
    close(ends[0]);
    dup2(ends[1], 1);
    NOLM_PRINTLN("into a broken pipe");
    return 0;
  }
  return 2;
}

}  // namespace

NOLM_MAIN(run)
