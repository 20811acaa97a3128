#include "core/src/option.h"

#include "core/src/panicking.h"
#include "core/src/fmt/builtins.h"
#include "lang/format_args.h"

namespace nolm::core::option {

void unwrap_failed(const Location& loc) {
  panicking::panic("called `Option::unwrap()` on a `None` value", loc);
}

// The message may be borrowed from an owned string of the caller, so it is
// passed as a formatted argument rather than as a static piece: the payload
// must not keep referring to it once unwinding has left the caller's frame.
void expect_failed(Str msg, const Location& loc) {
  panicking::panic_fmt(NOLM_FORMAT_ARGS("{}", msg), loc);
}

}  // namespace nolm::core::option
