// The panic entry points of the core layer and their fixed messages.
//
// Every function here ends in `nolm_begin_unwind`; none returns. A message
// that is one literal text is passed as a single piece with no arguments, so
// the handler can use it without formatting or allocating.

#include "core/src/panicking.h"

#include "core/src/fmt/arguments.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "lang/format_args.h"

namespace nolm::core::panicking {

namespace {

// The location of panics raised by this file itself, where no caller is
// tracked.
#define NOLM_HERE ::nolm::Location::at("library/core/src/panicking", __LINE__, 1)

[[noreturn]] void call_handler(const fmt::Arguments& args, const Location& loc, bool can_unwind,
                               bool force_no_backtrace) {
  PanicInfo info{&args, &loc, can_unwind, force_no_backtrace};
  nolm_begin_unwind(&info);
}

}  // namespace

void panic_fmt(const fmt::Arguments& args, const Location& loc) {
  call_handler(args, loc, /*can_unwind=*/true, /*force_no_backtrace=*/false);
}

void panic(Str text, const Location& loc) {
  panic_fmt(fmt::Arguments::from_pieces(&text, 1), loc);
}

void panic_nounwind_fmt(const fmt::Arguments& args, bool force_no_backtrace, const Location& loc) {
  call_handler(args, loc, /*can_unwind=*/false, force_no_backtrace);
}

void panic_nounwind(Str text) {
  static constexpr Location loc = NOLM_HERE;
  panic_nounwind_fmt(fmt::Arguments::from_pieces(&text, 1), false, loc);
}

void panic_nounwind_nobacktrace(Str text) {
  static constexpr Location loc = NOLM_HERE;
  panic_nounwind_fmt(fmt::Arguments::from_pieces(&text, 1), true, loc);
}

void panic_cannot_unwind() {
  panic_nounwind("panic in a function that cannot unwind");
}

void panic_in_cleanup() {
  panic_nounwind_nobacktrace("panic in a destructor during cleanup");
}

void panic_bounds_check(usize index, usize len, const Location& loc) {
  panic_fmt(NOLM_FORMAT_ARGS("index out of bounds: the len is {} but the index is {}", len, index),
            loc);
}

void panic_null_pointer_dereference(const Location& loc) {
  static constexpr Str text = "null pointer dereference occurred";
  panic_nounwind_fmt(fmt::Arguments::from_pieces(&text, 1), false, loc);
}

void panic_invalid_enum_construction(u128 value, const Location& loc) {
  panic_nounwind_fmt(
      NOLM_FORMAT_ARGS("trying to construct an enum from an invalid value {:#x}", value), false,
      loc);
}

void panic_misaligned_pointer_dereference(usize required, usize address, const Location& loc) {
  panic_nounwind_fmt(NOLM_FORMAT_ARGS("misaligned pointer dereference: address must be a multiple "
                                      "of {:#x} but is {:#x}",
                                      required, address),
                     false, loc);
}

void const_panic_fmt(const fmt::Arguments& args, const Location& loc) {
  panic_fmt(args, loc);
}

// The message is assembled from fixed pieces around the operator, the
// caller's own message (if any) and the two Debug forms:
//
//   assertion `left OP right` failed[: MESSAGE]\n  left: LEFT\n right: RIGHT
void assert_failed_inner(AssertKind kind, const void* left, fmt::FmtFn left_debug,
                         const void* right, fmt::FmtFn right_debug, const fmt::Arguments* args,
                         const Location& loc) {
  Str op;
  switch (kind) {
    case AssertKind::Eq:
      op = "==";
      break;
    case AssertKind::Ne:
      op = "!=";
      break;
    case AssertKind::Match:
      op = "matches";
      break;
  }
  const fmt::ArgEntry op_entry = fmt::arg_entry<fmt::Display>(op);
  const fmt::ArgEntry left_entry = fmt::ArgEntry::from_value(left, left_debug);
  const fmt::ArgEntry right_entry = fmt::ArgEntry::from_value(right, right_debug);

  if (args == nullptr) {
    static constexpr Str pieces[] = {"assertion `left ", " right` failed\n  left: ", "\n right: "};
    const fmt::ArgEntry entries[] = {op_entry, left_entry, right_entry};
    panic_fmt(fmt::Arguments{pieces, 3, entries, 3, nullptr, 0}, loc);
  }
  static constexpr Str pieces[] = {"assertion `left ",
                                   " right` failed: ", "\n  left: ", "\n right: "};
  const fmt::ArgEntry entries[] = {op_entry, fmt::arg_entry<fmt::Display>(*args), left_entry,
                                   right_entry};
  panic_fmt(fmt::Arguments{pieces, 4, entries, 4, nullptr, 0}, loc);
}

namespace panic_const {

#define NOLM_PANIC_CONST(name, text) \
  void name(const Location& loc) {   \
    panic(text, loc);                \
  }
NOLM_PANIC_CONST(panic_const_add_overflow, "attempt to add with overflow")
NOLM_PANIC_CONST(panic_const_sub_overflow, "attempt to subtract with overflow")
NOLM_PANIC_CONST(panic_const_mul_overflow, "attempt to multiply with overflow")
NOLM_PANIC_CONST(panic_const_div_overflow, "attempt to divide with overflow")
NOLM_PANIC_CONST(panic_const_rem_overflow, "attempt to calculate the remainder with overflow")
NOLM_PANIC_CONST(panic_const_neg_overflow, "attempt to negate with overflow")
NOLM_PANIC_CONST(panic_const_shl_overflow, "attempt to shift left with overflow")
NOLM_PANIC_CONST(panic_const_shr_overflow, "attempt to shift right with overflow")
NOLM_PANIC_CONST(panic_const_div_by_zero, "attempt to divide by zero")
NOLM_PANIC_CONST(panic_const_rem_by_zero,
                 "attempt to calculate the remainder with a divisor of zero")
NOLM_PANIC_CONST(panic_const_coroutine_resumed, "coroutine resumed after completion")
NOLM_PANIC_CONST(panic_const_coroutine_resumed_panic, "coroutine resumed after panicking")
NOLM_PANIC_CONST(panic_const_coroutine_resumed_drop, "coroutine resumed after async drop")
NOLM_PANIC_CONST(panic_const_async_fn_resumed, "`async fn` resumed after completion")
NOLM_PANIC_CONST(panic_const_async_fn_resumed_panic, "`async fn` resumed after panicking")
NOLM_PANIC_CONST(panic_const_async_fn_resumed_drop, "`async fn` resumed after async drop")
NOLM_PANIC_CONST(panic_const_async_gen_fn_resumed, "`async gen fn` resumed after completion")
NOLM_PANIC_CONST(panic_const_async_gen_fn_resumed_panic, "`async gen fn` resumed after panicking")
NOLM_PANIC_CONST(panic_const_async_gen_fn_resumed_drop, "`async gen fn` resumed after async drop")
NOLM_PANIC_CONST(panic_const_gen_fn_none,
                 "`gen fn` should just keep returning `None` after completion")
NOLM_PANIC_CONST(panic_const_gen_fn_none_panic,
                 "`gen fn` should just keep returning `None` after panicking")
NOLM_PANIC_CONST(panic_const_gen_fn_none_drop, "`gen fn` resumed after async drop")
#undef NOLM_PANIC_CONST

}  // namespace panic_const

}  // namespace nolm::core::panicking

namespace nolm::core::fmt {

Result Debug<panicking::assert_matches_failed::Pattern>::fmt(
    const panicking::assert_matches_failed::Pattern& p, Formatter& f) {
  return f.write_str(p.text);
}

}  // namespace nolm::core::fmt

// ---------------------------------------------------------------------------
// Contract failures of other core modules that have no source of their own
// here; each is a plain unwinding panic at the caller's location.

namespace nolm::core::cell {

// The Display texts of BorrowMutError and BorrowError.
void panic_already_borrowed(const Location& loc) {
  panicking::panic("RefCell already borrowed", loc);
}
void panic_already_mutably_borrowed(const Location& loc) {
  panicking::panic("RefCell already mutably borrowed", loc);
}

}  // namespace nolm::core::cell

namespace nolm::core::char_::methods {

// The encoders are inline code without a tracked caller; the failure is
// reported here.
void encode_utf8_raw_fail(u32 code, usize needed, usize buf_len) {
  static constexpr Location loc = NOLM_HERE;
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("encode_utf8: need {} bytes to encode U+{:04X} but buffer has just {}",
                       needed, code, buf_len),
      loc);
}

void encode_utf16_raw_fail(u32 code, usize needed, usize buf_len) {
  static constexpr Location loc = NOLM_HERE;
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("encode_utf16: need {} bytes to encode U+{:04X} but buffer has just {}",
                       needed, code, buf_len),
      loc);
}

}  // namespace nolm::core::char_::methods
