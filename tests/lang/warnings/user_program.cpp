// A small program as a user writes it, compiled with -Wall -Wextra -Werror:
// nothing in the library's headers may warn. It formats with and without
// arguments, asserts, and uses the standard-library interoperation.
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "lang/std_interop.h"
#include "nolm.h"  // and every public module header

namespace {

nolm::Result<int, nolm::Str> parse_digit(char c) {
  if (c < '0' || c > '9') return nolm::Err(nolm::Str("not a digit"));
  return nolm::Ok(c - '0');
}

nolm::Result<int, nolm::Str> sum_digits(nolm::Str s) {
  int total = 0;
  for (char c : s) total += NOLM_TRY(parse_digit(c));
  return nolm::Ok(total);
}

int run() {
  NOLM_PRINTLN("no arguments at all");
  NOLM_PRINT("still none\n");
  NOLM_EPRINTLN("to standard error, none");
  nolm::String s = NOLM_FORMAT("plain");
  s.push_str(" text");
  NOLM_ASSERT(s.len() == 10);
  NOLM_ASSERT(s.len() == 10, "with a message and no arguments");
  NOLM_ASSERT_EQ(s, nolm::Str("plain text"));

  const std::string name = "world";
  const std::vector<int> v{1, 2, 3};
  nolm::Vec<int> w = {4, 5};
  NOLM_PRINTLN("hello {} {:?} {:?} {:>4}", name, v, w, w[1]);
  const nolm::Str view = name;
  const nolm::Slice<const int> items = v;
  NOLM_PRINTLN("{} {}", view, items.len);
  const auto total = sum_digits("123").unwrap_or(0);
  NOLM_PRINTLN("{}", total);
  return 0;
}

}  // namespace

NOLM_MAIN(run)
