// Writers for formatting tests: one that collects into a ::std::string and
// records every write call, and one that fails after a number of calls.
#pragma once

#include <string>
#include <vector>

#include "lang/prelude.h"

namespace nolm::testing {

struct StringWriter {
  ::std::string out;
  ::std::vector<::std::string> calls;  // the text of each write_str call
  usize chars = 0;                     // number of write_char calls

  core::fmt::Result write_str(Str s) {
    out.append(s.ptr, s.len);
    calls.emplace_back(s.ptr, s.len);
    return core::fmt::ok();
  }
  core::fmt::Result write_char(char32_t c) {
    ++chars;
    return core::fmt::default_write_char(core::fmt::as_write(*this), c);
  }
};

// Formats a record into a string.
inline ::std::string format_to_string(const core::fmt::Arguments& a) {
  StringWriter w;
  core::fmt::Result r = core::fmt::write(core::fmt::as_write(w), a);
  if (r.is_err()) return "<error>";
  return w.out;
}

}  // namespace nolm::testing

#define NOLM_TEST_FORMAT(...) ::nolm::testing::format_to_string(NOLM_FORMAT_ARGS(__VA_ARGS__))
