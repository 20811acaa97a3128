// Failures of slice indexing and copying: unwinding panics at the caller's
// location, numbers in decimal.

#include "core/src/panicking.h"

#include "core/src/fmt/num.h"
#include "lang/format_args.h"

namespace nolm::core::slice::index {

// Reports the first violated bound: the start, then the end, then their
// order.
void slice_index_fail(usize start, usize end, usize len, const Location& loc) {
  if (start > len) {
    panicking::panic_fmt(
        NOLM_FORMAT_ARGS("range start index {} out of range for slice of length {}", start, len),
        loc);
  }
  if (end > len) {
    panicking::panic_fmt(
        NOLM_FORMAT_ARGS("range end index {} out of range for slice of length {}", end, len), loc);
  }
  panicking::panic_fmt(NOLM_FORMAT_ARGS("slice index starts at {} but ends at {}", start, end),
                       loc);
}

}  // namespace nolm::core::slice::index

namespace nolm::core::slice {

void len_mismatch_fail(usize dst_len, usize src_len, const Location& loc) {
  panicking::panic_fmt(NOLM_FORMAT_ARGS("copy_from_slice: source slice length ({}) does not match "
                                        "destination slice length ({})",
                                        src_len, dst_len),
                       loc);
}

}  // namespace nolm::core::slice
