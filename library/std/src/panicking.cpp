// The panic handler: from the core layer's description of a panic to the
// hook and the unwinder.

#include "std/src/panicking.h"

#include <utility>

#include "alloc/src/string.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/write.h"
#include "lang/format_args.h"
#include "panic_unwind/src/lib.h"
#include "std/src/panicking/payloads.h"
#include "std/src/process.h"
#include "std/src/rt.h"
#include "std/src/sys/backtrace.h"
#include "std/src/sys/stdio/panic_output.h"

namespace nolm::std::panicking {

namespace {

using sys::stdio::PanicOutput;

// Writes a message of the abort paths to descriptor 2, errors ignored.
void write_stderr(const core::fmt::Arguments& args) {
  PanicOutput out;
  (void)core::fmt::write(core::fmt::as_write(out), args);
}

// Lets a payload stand as a format argument: its own `fmt` runs while the message is being
// written, so the pointer must stay valid until then.
struct PayloadDisplay {
  PanicPayload* payload;
};

}  // namespace
}  // namespace nolm::std::panicking

template <>
struct nolm::core::fmt::Display<nolm::std::panicking::PayloadDisplay> {
  static Result fmt(const nolm::std::panicking::PayloadDisplay& p, Formatter& f) {
    return p.payload->fmt(f);
  }
};

namespace nolm::std::panicking {

void panic_with_hook(PanicPayload payload, const Location& location, bool can_unwind,
                     bool force_no_backtrace) {
  // Counting comes before the hook runs, so a panic raised by the hook itself is recognised here
  // and aborts instead of entering the hook again.
  Option<panic_count::MustAbort> must_abort = panic_count::increase(true);
  if (must_abort.is_some()) {
    if (*must_abort == panic_count::MustAbort::AlwaysAbort) {
      write_stderr(NOLM_FORMAT_ARGS("aborting due to panic at {}:\n{}\n", location,
                                    PayloadDisplay{&payload}));
    } else {
      // A payload that has no ready text leaves an empty line between the location and the abort
      // notice.
      Str text = payload.as_str().unwrap_or(Str());
      write_stderr(NOLM_FORMAT_ARGS(
          "panicked at {}:\n{}\nthread panicked while processing panic. aborting.\n", location,
          text));
    }
    process::abort();
  }

  {
    // A poisoned store still holds a whole hook: the value is only ever
    // swapped as one word pair.
    auto guard = sync::ignore_poison(HOOK.read());
    // `info` only borrows the payload and the location, so a hook must not keep references to them
    // after it returns.
    PanicHookInfo info(payload.get(), location, can_unwind, force_no_backtrace);
    if (guard->is_default()) {
      default_hook(info);
    } else {
      guard->call(info);
    }
  }
  // The block above has released the read lock, so neither the abort nor the unwinding below
  // happens while it is held. The panic count stays raised until `cleanup`.
  panic_count::finished_panic_hook();

  // Checked after the hook, so a panic that may not unwind is still reported before the process
  // ends.
  if (!can_unwind) {
    write_stderr(NOLM_FORMAT_ARGS("thread caused non-unwinding panic. aborting.\n"));
    process::abort();
  }
  nolm_panic(&payload);
}

void begin_panic(Str text, const Location& location) {
  sys::backtrace::__nolm_end_short_backtrace([&] {
    begin_panic_payload::Payload<Str> payload(text);
    panic_with_hook(PanicPayload::of(payload), location, /*can_unwind=*/true,
                    /*force_no_backtrace=*/false);
  });
  // `panic_with_hook` aborts or unwinds, so the closure has no normal return.
  __builtin_unreachable();
}

void resume_unwind(BoxAny payload) {
  // Counted like any panic so the catch point's decrease balances it, but
  // the hook does not run again.
  (void)panic_count::increase(false);
  // `rewrap` takes over the box and `erased` refers to it, so it has to be a named local that is
  // alive when the raise begins.
  resume_unwind_payload::RewrapBox rewrap(::std::move(payload));
  PanicPayload erased = PanicPayload::of(rewrap);
  nolm_panic(&erased);
}

// For an owned string the result points into the payload and is valid only as long as the payload
// is.
Str payload_as_str(AnyRef payload) {
  if (const Str* s = payload.downcast_ref<Str>()) return *s;
  if (const ::nolm::alloc::string::String* s =
          payload.downcast_ref<::nolm::alloc::string::String>()) {
    return s->as_str();
  }
  return "Box<dyn Any>";
}

namespace catch_unwind {

// Takes ownership of the box released from the exception. Call it once per caught panic: the
// decrease pairs with one `increase`, made in `panic_with_hook` or `resume_unwind`.
BoxAny cleanup(void* exception) {
  BoxAny payload = BoxAny::from_raw(__nolm_panic_cleanup(exception));
  panic_count::decrease();
  return payload;
}

}  // namespace catch_unwind

}  // namespace nolm::std::panicking

extern "C" void nolm_panic(nolm::PanicPayload* payload) {
  // Control comes back only if unwinding could not start; the returned code then goes into the
  // abort message.
  nolm::u32 code = __nolm_start_panic(payload);
  nolm::std::rt::rtabort(NOLM_FORMAT_ARGS("failed to initiate panic, error {}", code));
}

extern "C" void nolm_begin_unwind(const nolm::PanicInfo* info) {
  using namespace nolm::std::panicking;
  nolm::std::sys::backtrace::__nolm_end_short_backtrace([info] {
    nolm::Str text;
    // A message that is already plain text, such as "boom", takes this branch and is carried as a
    // `Str`. One with arguments to format falls through to `FormatStringPayload` and reaches the
    // catch point as a `String`.
    if (info->message->as_str(&text)) {
      panic_handler::StaticStrPayload payload(text);
      panic_with_hook(nolm::PanicPayload::of(payload), *info->location, info->can_unwind,
                      info->force_no_backtrace);
    }
    panic_handler::FormatStringPayload payload(*info->message);
    panic_with_hook(nolm::PanicPayload::of(payload), *info->location, info->can_unwind,
                    info->force_no_backtrace);
  });
  __builtin_unreachable();
}
