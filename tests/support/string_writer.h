// Writers for formatting tests: one that collects into a ::std::string and
// records every write call, one that only collects, and one that fails from
// a chosen call on.
#pragma once

#include <string>
#include <vector>

#include "core/src/char/utf8.h"
#include "lang/prelude.h"

namespace nolm_test {

struct StringWriter {
  ::std::string out;
  ::std::vector<::std::string> calls;  // the text of each write_str call
  nolm::usize chars = 0;               // number of write_char calls

  nolm::core::fmt::Result write_str(nolm::Str s) {
    out.append(s.ptr, s.len);
    calls.emplace_back(s.ptr, s.len);
    return nolm::core::fmt::ok();
  }
  nolm::core::fmt::Result write_char(char32_t c) {
    ++chars;
    return nolm::core::fmt::default_write_char(nolm::core::fmt::as_write(*this), c);
  }
};

// Fails the write call with index `fail_at` (counting write_str and
// write_char from 0) and every one after it; collects what the calls before
// it wrote.
struct FailingWriter {
  explicit FailingWriter(nolm::usize fail_at) : fail_at(fail_at) {}

  nolm::usize fail_at;
  nolm::usize calls = 0;
  ::std::string out;

  nolm::core::fmt::Result write_str(nolm::Str s) {
    if (calls++ >= fail_at) return nolm::core::fmt::err();
    out.append(s.ptr, s.len);
    return nolm::core::fmt::ok();
  }
  nolm::core::fmt::Result write_char(char32_t c) {
    if (calls++ >= fail_at) return nolm::core::fmt::err();
    nolm::u8 buf[4];
    const nolm::usize n = nolm::core::char_::encode_utf8_raw_unchecked(c, buf);
    out.append(reinterpret_cast<const char*>(buf), n);
    return nolm::core::fmt::ok();
  }
};

// A writer that only appends, for formatting many values quickly.
struct AppendWriter {
  ::std::string out;
  nolm::core::fmt::Result write_str(nolm::Str s) {
    out.append(s.ptr, s.len);
    return nolm::core::fmt::ok();
  }
};

// Formats a record into a string ("<error>" if formatting fails).
inline ::std::string format_to_string(const nolm::core::fmt::Arguments& a) {
  AppendWriter w;
  nolm::core::fmt::Result r = nolm::core::fmt::write(nolm::core::fmt::as_write(w), a);
  if (r.is_err()) return "<error>";
  return w.out;
}

}  // namespace nolm_test

#define NOLM_TEST_FORMAT(...) ::nolm_test::format_to_string(NOLM_FORMAT_ARGS(__VA_ARGS__))
