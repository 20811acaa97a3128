// The slicing failures of text.
#include "core/src/str/str.h"

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "core/src/panic/location.h"
#include "core/src/panicking.h"
#include "core/src/str/validations.h"
#include "lang/format_args.h"

namespace nolm::core::str {

namespace {

// Texts in the messages are shown up to this many bytes.
constexpr usize MAX_DISPLAY_LENGTH = 256;

}  // namespace

void check_utf8_view(Str s, const Location& loc) {
  Result<Unit, Utf8Error> r = validations::run_utf8_validation(Slice<const u8>(s.bytes(), s.len));
  if (NOLM_LIKELY(r.is_ok())) return;
  // Only the error is printed, not the text, since the bytes have just failed the check and a
  // message must itself be valid UTF-8.
  panicking::panic_fmt(NOLM_FORMAT_ARGS("text is not valid UTF-8: {}", r.error()), loc);
}

void slice_error_fail(Str s, usize begin, usize end, const Location& loc) {
  slice_error_fail_rt(s, begin, end, loc);
}

void slice_error_fail_ct(Str, usize, usize, const Location& loc) {
  panicking::panic("failed to slice string", loc);
}

// The order of the tests matters: the reversed-range case may assume both offsets are in bounds,
// and the last case that they are also in order.
void slice_error_fail_rt(Str s, usize begin, usize end, const Location& loc) {
  // Cutting at a boundary keeps a character whole: if one fills bytes 255..257, the cut falls back
  // from 256 to 255.
  const usize trunc_len = s.floor_char_boundary(MAX_DISPLAY_LENGTH);
  const Str s_trunc = s.slice_unchecked(0, trunc_len);
  const Str ellipsis = trunc_len < s.len ? Str("[...]") : Str("");

  // 1. Out of bounds.
  if (begin > s.len || end > s.len) {
    const usize oob_index = begin > s.len ? begin : end;
    panicking::panic_fmt(
        NOLM_FORMAT_ARGS("byte index {} is out of bounds of `{}`{}", oob_index, s_trunc, ellipsis),
        loc);
  }

  // 2. A reversed range.
  if (begin > end) {
    panicking::panic_fmt(NOLM_FORMAT_ARGS("begin <= end ({} <= {}) when slicing `{}`{}", begin, end,
                                          s_trunc, ellipsis),
                         loc);
  }

  // 3. An index inside a character: report the character around it.
  const usize index = !s.is_char_boundary(begin) ? begin : end;
  const usize char_start = s.floor_char_boundary(index);
  // Decoding below dereferences its result unchecked, so at least one byte must remain after
  // `char_start`.
  if (char_start == s.len) {
    // Both ends were fine after all: nothing to point at.
    panicking::panic("failed to slice string", loc);
  }
  const u8* cur = s.bytes() + char_start;
  const char32_t ch = *validations::next_code_point(cur, s.bytes() + s.len);
  // Decoding has moved `cur` past the character, so this must follow it. For `héllo` and index 2,
  // `char_start` is 1 and `char_end` is 3.
  const usize char_end = static_cast<usize>(cur - s.bytes());
  panicking::panic_fmt(
      NOLM_FORMAT_ARGS("byte index {} is not a char boundary; it is inside {:?} (bytes {}..{}) of "
                       "`{}`{}",
                       index, ch, char_start, char_end, s_trunc, ellipsis),
      loc);
}

namespace traits {

// `slice_inclusive` calls this before computing `last + 1`, which would wrap to 0 at the largest
// usize.
void str_index_overflow_fail(const Location& loc) {
  panicking::panic("attempted to index str up to maximum usize", loc);
}

}  // namespace traits

}  // namespace nolm::core::str
