// Run-time support of the format-argument builder.
#include "lang/format_args.h"

namespace nolm::lang::detail {

void count_out_of_range(const Location& loc) {
  core::panicking::panic("Formatting argument out of range", loc);
}

}  // namespace nolm::lang::detail
