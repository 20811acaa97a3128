// Panic reports of a whole process, entered through NOLM_MAIN. The
// scenario is argv[1]; the process's own OS thread id is printed first
// ("tid N") so the tests can check the report exactly.
//
//   once          one panic escaping main
//   twice         a caught panic, then a second one escaping main
//   style-twice   the backtrace style asked for around a change of
//                 NOLM_BACKTRACE (printed), with two caught panics
//   hook-panics   a hook that panics itself
//   long          a message of 2000 bytes
//   take-hook     take_hook on a fresh process, called directly
//   unwind-count  panic counts after a caught panic (printed)
//   noexcept      a panic unwinding into a noexcept function
//   cleanup       a destructor that panics while a panic unwinds through it
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/panic.h"
#include "std/src/panic/hook.h"
#include "std/src/panicking.h"
#include "std/src/sys/args/unix.h"

namespace {

void say(const std::string& text) {
  (void)!write(1, text.data(), text.size());
}

std::string style_name(nolm::Option<nolm::std::panic::BacktraceStyle> style) {
  using nolm::std::panic::BacktraceStyle;
  if (style.is_none()) return "none";
  switch (*style) {
    case BacktraceStyle::Short:
      return "Short";
    case BacktraceStyle::Full:
      return "Full";
    case BacktraceStyle::Off:
      return "Off";
  }
  return "?";
}

[[gnu::noinline]] void panics_inside() {
  NOLM_PANIC("out of a noexcept function");
}

[[gnu::noinline]] void cannot_unwind() noexcept {
  panics_inside();
}

struct PanicsOnDrop {
  ~PanicsOnDrop() noexcept(false) { NOLM_PANIC("from a destructor"); }
};

[[gnu::noinline]] void panic_through_a_panicking_destructor() {
  PanicsOnDrop guard;
  NOLM_PANIC("unwinding");
}

int run() {
  say("tid " + std::to_string(syscall(SYS_gettid)) + "\n");
  const char* const* argv = nolm::std::sys::args::unix::imp::ARGV.load();
  std::string what = argv[1];

  if (what == "once") NOLM_PANIC("first and only");
  if (what == "twice") {
    auto caught = nolm::std::panic::catch_unwind([] { NOLM_PANIC("first {}", 1); });
    say(caught.is_err() ? "caught\n" : "not caught\n");
    NOLM_PANIC("second");
  }
  if (what == "style-twice") {
    say("style " + style_name(nolm::std::panic::get_backtrace_style()) + "\n");
    (void)nolm::std::panic::catch_unwind([] { NOLM_PANIC("with the first setting"); });
    setenv("NOLM_BACKTRACE", "0", 1);
    say("style " + style_name(nolm::std::panic::get_backtrace_style()) + "\n");
    (void)nolm::std::panic::catch_unwind([] { NOLM_PANIC("after the change"); });
    return 0;
  }
  if (what == "hook-panics") {
    nolm::std::panic::set_hook(
        [](const nolm::std::panic::PanicHookInfo&) { NOLM_PANIC("the hook itself"); });
    NOLM_PANIC("the original panic");
  }
  if (what == "long") {
    std::string text(2000, 'x');
    for (size_t i = 0; i < text.size(); i += 100) text[i] = static_cast<char>('a' + i / 100 % 26);
    NOLM_PANIC("{}", nolm::Str(text.data(), text.size()));
  }
  if (what == "take-hook") {
    nolm::std::panic::BoxedHook hook = nolm::std::panic::take_hook();
    static constexpr nolm::Location loc = nolm::Location::at("somewhere.cpp", 12, 34);
    nolm::Str text = "reported by the taken hook";
    hook(nolm::std::panic::PanicHookInfo(nolm::AnyRef::of(text), loc, true, false));
    return 0;
  }
  if (what == "unwind-count") {
    auto caught = nolm::std::panic::catch_unwind([] { NOLM_PANIC("counted"); });
    say("caught " + std::to_string(caught.is_err()) + " local " +
        std::to_string(nolm::std::panicking::panic_count::get_count()) + " global " +
        std::to_string(nolm::std::panicking::panic_count::GLOBAL_PANIC_COUNT.load()) + "\n");
    return 0;
  }
  if (what == "noexcept") cannot_unwind();
  if (what == "cleanup") panic_through_a_panicking_destructor();
  return 64;
}

}  // namespace

NOLM_MAIN(run)
