// The environment snapshot and search-path lists, from arbitrary bytes.
//
// The input, split at its NUL bytes, becomes the C library's `environ`
// for the duration of one call of `vars_os()`: the snapshot must hold
// exactly the entries of two bytes or more that have an "=" after their
// first byte, split at the first such "=", in order, copied (it stays
// intact once `environ` is restored). `var_os` answers what glibc's own
// `getenv` answers on the same array. `split_paths` of the whole input
// yields the pieces between ":" bytes, empty ones included.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "std/src/env.h"

extern "C" char** environ;

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::std::ffi::OsStr;

std::string text_of(OsStr s) {
  Slice<const u8> b = s.as_bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
OsStr os_of(const std::string& s) {
  return OsStr::from_bytes(Slice<const u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);

  // The entries, each its own NUL-terminated copy so that a read past one
  // is seen by the address sanitizer.
  std::vector<std::vector<char>> entries;
  for (size_t start = 0; start <= in.size();) {
    size_t end = in.find('\0', start);
    if (end == std::string::npos) end = in.size();
    entries.emplace_back(in.begin() + long(start), in.begin() + long(end));
    entries.back().push_back('\0');
    start = end + 1;
  }
  std::vector<char*> array;
  for (auto& e : entries) array.push_back(e.data());
  array.push_back(nullptr);

  std::vector<std::pair<std::string, std::string>> want;
  for (const auto& e : entries) {
    const std::string s(e.data());
    if (s.size() < 2) continue;
    const size_t eq = s.find('=', 1);
    if (eq == std::string::npos) continue;
    want.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }

  char** saved = environ;
  environ = array.data();
  nolm::std::env::VarsOs vars = nolm::std::env::vars_os();
  // A few names looked up one at a time, against glibc's getenv.
  std::vector<std::string> asked, got_one, glibc_one;
  std::vector<bool> found, glibc_found;
  for (size_t i = 0; i < want.size() && i < 4; ++i) {
    const std::string& name = want[i].first;
    auto v = nolm::std::env::var_os(os_of(name));
    const char* g = getenv(name.c_str());
    asked.push_back(name);
    found.push_back(v.is_some());
    got_one.push_back(v.is_some() ? text_of(v->as_os_str()) : std::string());
    glibc_found.push_back(g != nullptr);
    glibc_one.push_back(g != nullptr ? std::string(g) : std::string());
  }
  environ = saved;

  // Overwrite the entries: the snapshot must not point into them.
  for (auto& e : entries) memset(e.data(), '#', e.size() - 1);

  FUZZ_CHECK(vars.len() == want.size(),
             std::to_string(vars.len()) + " variables, expected " + std::to_string(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    auto v = vars.next();
    FUZZ_CHECK(v.is_some());
    FUZZ_CHECK(text_of(v->first.as_os_str()) == want[i].first,
               "name " + std::to_string(i) + " is \"" + text_of(v->first.as_os_str()) +
                   "\", expected \"" + want[i].first + "\"");
    FUZZ_CHECK(text_of(v->second.as_os_str()) == want[i].second,
               "value of \"" + want[i].first + "\"");
  }
  FUZZ_CHECK(vars.next().is_none());
  for (size_t i = 0; i < asked.size(); ++i) {
    FUZZ_CHECK(found[i] == glibc_found[i], "var_os(\"" + asked[i] + "\") presence");
    FUZZ_CHECK(got_one[i] == glibc_one[i], "var_os(\"" + asked[i] + "\")");
  }

  auto paths = nolm::std::env::split_paths(os_of(in));
  for (size_t start = 0;;) {
    size_t end = in.find(':', start);
    const bool last = end == std::string::npos;
    if (last) end = in.size();
    auto p = paths.next();
    FUZZ_CHECK(p.is_some(), "split_paths ended early");
    FUZZ_CHECK(text_of(p->as_os_str()) == in.substr(start, end - start), "split_paths piece");
    if (last) break;
    start = end + 1;
  }
  FUZZ_CHECK(paths.next().is_none(), "split_paths gave a piece too many");
  return 0;
}
