#include "alloc/src/fmt.h"

#include "core/src/fmt/builtins.h"
#include "core/src/fmt/write.h"
#include "core/src/result.h"

namespace nolm::alloc::fmt {

usize estimated_capacity(const core::fmt::Arguments& args) {
  if (args.pieces_len == 0) return 0;
  usize pieces_length = 0;
  for (usize i = 0; i < args.pieces_len; ++i) pieces_length += args.pieces[i].len;
  if (args.args_len == 0) return pieces_length;

  // With arguments, a short record that starts with one (the empty first
  // piece) is mostly argument text: guess nothing. Otherwise leave room for
  // the arguments to be as long as the literal text.
  if (args.pieces[0].len == 0 && pieces_length <= 15) return 0;
  usize doubled;
  if (__builtin_mul_overflow(pieces_length, usize(2), &doubled)) return 0;
  return doubled;
}

string::String format_inner(const core::fmt::Arguments& args) {
  string::String out = string::String::with_capacity(estimated_capacity(args));
  core::fmt::Result r = core::fmt::write(core::fmt::as_write(out), args);
  if (r.is_err()) {
    static constexpr Location loc{"library/alloc/src/fmt.cpp", __LINE__, 1};
    const core::fmt::Error error;
    core::result::unwrap_failed(
        "a formatting trait implementation returned an error when the underlying stream did not",
        &error, &core::fmt::thunk<core::fmt::Debug, core::fmt::Error>, loc);
  }
  return out;
}

}  // namespace nolm::alloc::fmt
