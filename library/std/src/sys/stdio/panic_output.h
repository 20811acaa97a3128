// The unbuffered writer behind the library's own reports on descriptor 2.
//
// Panic reports, fatal runtime errors and the out-of-memory report must get
// out even when the process is in a bad state, so this path takes no lock,
// allocates nothing and keeps no buffer: every piece of text is handed to
// write(2) at once. Write errors (a closed descriptor, a full or broken pipe)
// are ignored; the caller cannot do anything about them and the report is
// best effort.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/result.h"
#include "core/src/str/str.h"

namespace nolm::std::sys::stdio {

// Writes all of `text` to descriptor 2: calls of at most isize::MAX bytes,
// EINTR retried, any other error or a zero-byte write ends the attempt.
NOLM_API void write_all_stderr(Str text);

// A formatting writer over `write_all_stderr`, so a report can be produced
// with `core::fmt::write(core::fmt::as_write(out), args)` without a buffer.
// It always reports success: a lost report must not turn into a formatting
// error that the caller would have to handle.
struct PanicOutput {
  core::fmt::Result write_str(Str s) {
    write_all_stderr(s);
    return core::fmt::ok();
  }
};

}  // namespace nolm::std::sys::stdio
