/*
 * Turns a UTF-8 validation error into text, with the Display wording chosen by whether an error
 * length is present.
 */
#include "core/src/str/error.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/vocabulary.h"
#include "lang/format_args.h"

namespace nolm::core::str::error {

fmt::Result display_utf8_error(const Utf8Error& e, fmt::Formatter& f) {
  if (e.error_len().is_some()) {
    return f.write_fmt(NOLM_FORMAT_ARGS("invalid utf-8 sequence of {} bytes from index {}",
                                        *e.error_len(), e.valid_up_to()));
  }
  // No length means the input ended inside a sequence: bytes 41 E2 82 report index 1.
  return f.write_fmt(
      NOLM_FORMAT_ARGS("incomplete utf-8 byte sequence from index {}", e.valid_up_to()));
}

fmt::Result debug_utf8_error(const Utf8Error& e, fmt::Formatter& f) {
  const usize valid_up_to = e.valid_up_to();
  // Passed on as an Option, so Debug shows an absent length too.
  const Option<u8> error_len = e.error_len();
  return f.debug_struct_field2_finish("Utf8Error", "valid_up_to", valid_up_to, "error_len",
                                      error_len);
}

}  // namespace nolm::core::str::error
