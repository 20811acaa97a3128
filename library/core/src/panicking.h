// Where panics enter: the entry points that failed checks call.
//
// Each builds a `PanicInfo` and hands it to the panic handler
// `nolm_begin_unwind` of the std layer; none returns. The messages are the
// library's fixed texts, so programs and tests can rely on them.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/panic/location.h"
#include "core/src/panic/panic_info.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

// The panic handler of the std layer.
extern "C" [[noreturn]] NOLM_API void nolm_begin_unwind(const nolm::PanicInfo* info);

namespace nolm::core::panicking {

[[noreturn]] NOLM_API NOLM_COLD void panic_fmt(const fmt::Arguments& args,
                                               const Location& loc = Location::caller());
// `text` must live for the whole program (a literal): the payload refers to it.
[[noreturn]] NOLM_API NOLM_COLD void panic(Str text, const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void panic_nounwind_fmt(const fmt::Arguments& args,
                                                        bool force_no_backtrace,
                                                        const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void panic_nounwind(Str text);
[[noreturn]] NOLM_API NOLM_COLD void panic_nounwind_nobacktrace(Str text);
[[noreturn]] NOLM_API NOLM_COLD void panic_cannot_unwind();
[[noreturn]] NOLM_API NOLM_COLD void panic_in_cleanup();
[[noreturn]] NOLM_API NOLM_COLD void panic_bounds_check(usize index, usize len,
                                                        const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void panic_null_pointer_dereference(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void panic_invalid_enum_construction(
    u128 value, const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void panic_misaligned_pointer_dereference(
    usize required, usize address, const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void const_panic_fmt(const fmt::Arguments& args,
                                                     const Location& loc = Location::caller());

enum class AssertKind : u8 { Eq = 0, Ne = 1, Match = 2 };

// The assertion message; `left` and `right` are formatted with their Debug
// functions, `args` (may be null) is the caller's own message.
[[noreturn]] NOLM_API NOLM_COLD void assert_failed_inner(AssertKind kind, const void* left,
                                                         fmt::FmtFn left_debug, const void* right,
                                                         fmt::FmtFn right_debug,
                                                         const fmt::Arguments* args,
                                                         const Location& loc);

namespace assert_matches_failed {
// The pattern of a failed match assertion: its Debug form is the source text
// as it is, without quotes.
struct Pattern {
  Str text;
};
}  // namespace assert_matches_failed
}  // namespace nolm::core::panicking

template <>
struct nolm::core::fmt::Debug<nolm::core::panicking::assert_matches_failed::Pattern> {
  NOLM_API static Result fmt(const nolm::core::panicking::assert_matches_failed::Pattern& p,
                             Formatter& f);
};

namespace nolm::core::panicking {

namespace panic_const {
#define NOLM_PANIC_CONST(name) \
  [[noreturn]] NOLM_API NOLM_COLD void name(const Location& loc = Location::caller());
NOLM_PANIC_CONST(panic_const_add_overflow)
NOLM_PANIC_CONST(panic_const_sub_overflow)
NOLM_PANIC_CONST(panic_const_mul_overflow)
NOLM_PANIC_CONST(panic_const_div_overflow)
NOLM_PANIC_CONST(panic_const_rem_overflow)
NOLM_PANIC_CONST(panic_const_neg_overflow)
NOLM_PANIC_CONST(panic_const_shl_overflow)
NOLM_PANIC_CONST(panic_const_shr_overflow)
NOLM_PANIC_CONST(panic_const_div_by_zero)
NOLM_PANIC_CONST(panic_const_rem_by_zero)
NOLM_PANIC_CONST(panic_const_coroutine_resumed)
NOLM_PANIC_CONST(panic_const_coroutine_resumed_panic)
NOLM_PANIC_CONST(panic_const_coroutine_resumed_drop)
NOLM_PANIC_CONST(panic_const_async_fn_resumed)
NOLM_PANIC_CONST(panic_const_async_fn_resumed_panic)
NOLM_PANIC_CONST(panic_const_async_fn_resumed_drop)
NOLM_PANIC_CONST(panic_const_async_gen_fn_resumed)
NOLM_PANIC_CONST(panic_const_async_gen_fn_resumed_panic)
NOLM_PANIC_CONST(panic_const_async_gen_fn_resumed_drop)
NOLM_PANIC_CONST(panic_const_gen_fn_none)
NOLM_PANIC_CONST(panic_const_gen_fn_none_panic)
NOLM_PANIC_CONST(panic_const_gen_fn_none_drop)
#undef NOLM_PANIC_CONST
}  // namespace panic_const

}  // namespace nolm::core::panicking

namespace nolm::core::slice::index {
[[noreturn]] NOLM_API NOLM_COLD void slice_index_fail(usize start, usize end, usize len,
                                                      const Location& loc = Location::caller());
}
namespace nolm::core::slice {
[[noreturn]] NOLM_API NOLM_COLD void len_mismatch_fail(usize dst_len, usize src_len,
                                                       const Location& loc = Location::caller());
}
namespace nolm::core::cell {
[[noreturn]] NOLM_API NOLM_COLD void panic_already_borrowed(
    const Location& loc = Location::caller());
[[noreturn]] NOLM_API NOLM_COLD void panic_already_mutably_borrowed(
    const Location& loc = Location::caller());
}  // namespace nolm::core::cell
namespace nolm::core::char_::methods {
// The failures of encoding a character into a too-short buffer.
[[noreturn]] NOLM_API NOLM_COLD void encode_utf8_raw_fail(u32 code, usize needed, usize buf_len);
[[noreturn]] NOLM_API NOLM_COLD void encode_utf16_raw_fail(u32 code, usize needed, usize buf_len);
}  // namespace nolm::core::char_::methods
