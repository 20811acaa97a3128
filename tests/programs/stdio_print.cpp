// Printing and reading through the standard streams, entered through
// NOLM_MAIN. The scenario is argv[1]:
//
//   reentrant      a print whose argument prints while it is formatted
//   nested-lock    two levels of the output lock on one thread, and another
//                  thread that prints while the outer level is still held
//   lines          read_line, then the line iterator, then read_line at the
//                  end, on the bytes fed to standard input
//   capture-panic  a caught panic while an output capture is installed;
//                  the captured bytes are then written to descriptor 1
//   eprint-broken  an error print to a pipe whose reading end is closed,
//                  caught; its panic message is written to descriptor 1
//   capture-switch the process-wide capture switch around clearing a capture
//                  that was never set, a panic report, and a real capture
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "lang/prelude.h"
#include "std/src/io/stdio.h"
#include "std/src/panic.h"
#include "std/src/sync/poison/mutex.h"
#include "std/src/sys/args/unix.h"

namespace {

namespace io = nolm::std::io;
using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::alloc::string::String;
using nolm::alloc::vec::Vec;

Slice<const u8> bytes(const char* text) {
  return Slice<const u8>(reinterpret_cast<const u8*>(text), __builtin_strlen(text));
}

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

// Prints "n" from inside its own formatting and writes nothing itself.
struct PrintsWhileFormatted {};

}  // namespace

template <>
struct nolm::core::fmt::Display<PrintsWhileFormatted> {
  static Result fmt(const PrintsWhileFormatted&, Formatter&) {
    NOLM_PRINT("n");
    return ok();
  }
};

namespace {

int run() {
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  std::string what = argv[1];

  if (what == "reentrant") {
    NOLM_PRINTLN("a{}b", PrintsWhileFormatted{});
    return 0;
  }
  if (what == "nested-lock") {
    std::thread other;
    {
      io::StdoutLock outer = io::stdout().lock();
      {
        io::StdoutLock inner = io::stdout().lock();
        (void)inner.write_all(bytes("inner, "));
      }
      other = std::thread([] { NOLM_PRINTLN("other thread"); });
      // Time for the other thread to reach the lock: it must wait there
      // until the outer level is released.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      (void)outer.write_all(bytes("outer\n"));
    }
    other.join();
    return 0;
  }
  if (what == "lines") {
    io::Stdin in = io::stdin();
    String first;
    io::Result<usize> n = in.read_line(first);
    NOLM_PRINTLN("read_line {} {:?}", n.value(), first.as_str());
    {
      // The iterator holds the input lock until it is dropped.
      auto lines = in.lines();
      for (auto line = lines.next(); line.is_some(); line = lines.next()) {
        NOLM_PRINTLN("line {:?}", (*line).value().as_str());
      }
    }
    String rest;
    NOLM_PRINTLN("at the end {}", in.read_line(rest).value());
    return 0;
  }
  if (what == "capture-panic") {
    io::stdio::LocalStream sink = io::stdio::LocalStream::make(Vec<u8>());
    (void)io::set_output_capture(nolm::Some(sink));
    (void)nolm::std::panic::catch_unwind([] { NOLM_PANIC("captured {}", "boom"); });
    (void)io::set_output_capture(nolm::None);
    auto locked = sink->lock();
    NOLM_ASSERT(locked.is_ok());
    const Vec<u8>& captured = *locked.value();
    say(std::string(reinterpret_cast<const char*>(captured.data()), captured.len()));
    return 0;
  }
  if (what == "capture-switch") {
    auto state = [](const char* when) {
      bool on = io::stdio::OUTPUT_CAPTURE_USED.load(std::memory_order_relaxed);
      say(std::string(when) + (on ? ": on\n" : ": off\n"));
    };
    state("at start");
    nolm::Option<io::stdio::LocalStream> none = io::set_output_capture(nolm::None);
    state(none.is_none() ? "cleared, nothing back" : "cleared, something back");
    // The default hook clears the capture for its report in the same way.
    (void)nolm::std::panic::catch_unwind([] { NOLM_PANIC("reported on descriptor 2"); });
    state("after a panic report");
    io::stdio::LocalStream sink = io::stdio::LocalStream::make(Vec<u8>());
    (void)io::set_output_capture(nolm::Some(sink));
    state("installed");
    nolm::Option<io::stdio::LocalStream> back = io::set_output_capture(nolm::None);
    state(back.is_some() && io::stdio::LocalStream::ptr_eq(*back, sink) ? "cleared, the sink back"
                                                                        : "cleared, lost");
    return 0;
  }
  if (what == "eprint-broken") {
    int ends[2];
    if (pipe(ends) != 0) return 2;
    close(ends[0]);
    dup2(ends[1], 2);
    auto caught = nolm::std::panic::catch_unwind([] { NOLM_EPRINTLN("into a broken pipe"); });
    if (caught.is_ok()) {
      say("no panic\n");
      return 0;
    }
    if (const auto* message = caught.error().downcast_ref<String>()) {
      say(std::string(message->as_str().data(), message->as_str().size()) + "\n");
    } else if (const auto* text = caught.error().downcast_ref<nolm::Str>()) {
      say(std::string(text->data(), text->size()) + "\n");
    }
    return 0;
  }
  return 2;
}

}  // namespace

NOLM_MAIN(run)
