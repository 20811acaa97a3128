// Lines of "/proc/self/maps", against a reference reader of the kernel's
// format:
//
//   start-end perms offset major:minor inode   pathname
//
// fields separated by runs of spaces, the path name the rest of the line
// without its leading spaces (possibly empty). The kernel writes the
// addresses, offset and device numbers in hexadecimal, 64-bit values (so
// at most 16 digits), the permissions as 4 characters, and the inode in
// decimal (any 64-bit value). A line parses exactly when the reference
// reads it, to the same fields; a parsed entry written back in the
// kernel's layout parses to the same entry. The whole input, as a maps
// file, parses exactly when every line does (a trailing "\r" dropped).
#include <inttypes.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "alloc/src/string.h"
#include "backtrace/src/symbolize/parse_running_mmaps.h"
#include "fuzz/fuzz.h"

namespace {

namespace maps = nolm::std::backtrace_engine::symbolize::parse_running_mmaps;
using maps::MapsEntry;

bool hex(const std::string& s, uint64_t* out) {
  if (s.empty() || s.size() > 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v << 4 | unsigned(d);
  }
  *out = v;
  return true;
}

bool decimal(const std::string& s, uint64_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(c - '0'), &v))
      return false;
  }
  *out = v;
  return true;
}

bool split(const std::string& s, char sep, std::string* a, std::string* b) {
  const size_t i = s.find(sep);
  if (i == std::string::npos) return false;
  *a = s.substr(0, i);
  *b = s.substr(i + 1);
  return true;
}

struct Ref {
  uint64_t start, end, offset, major, minor, inode;
  std::string perms, path;
};

bool reference(const std::string& line, Ref* r) {
  size_t pos = 0;
  auto field = [&](std::string* out) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t begin = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    *out = line.substr(begin, pos - begin);
    return !out->empty();
  };
  std::string f, a, b;
  if (!field(&f) || !split(f, '-', &a, &b) || !hex(a, &r->start) || !hex(b, &r->end)) return false;
  if (!field(&r->perms) || r->perms.size() != 4) return false;
  if (!field(&f) || !hex(f, &r->offset)) return false;
  if (!field(&f) || !split(f, ':', &a, &b) || !hex(a, &r->major) || !hex(b, &r->minor))
    return false;
  if (!field(&f) || !decimal(f, &r->inode)) return false;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  r->path = line.substr(pos);
  return true;
}

std::string str(nolm::Str s) {
  return std::string(s.data(), s.size());
}

void check_line(const std::string& line) {
  const std::string ctx = "line \"" + line + "\"";
  Ref ref;
  const bool want = reference(line, &ref);
  auto got = MapsEntry::from_str(nolm::Str(line.data(), line.size()));
  FUZZ_CHECK(got.is_ok() == want, ctx + (want ? " refused" : " accepted"));
  if (!want) {
    FUZZ_CHECK(!got.error().is_empty(), ctx + ": an empty error text");
    return;
  }
  const MapsEntry& e = got.value();
  FUZZ_CHECK(e.address_start == ref.start && e.address_end == ref.end, ctx + ": range");
  FUZZ_CHECK(std::string(e.perms, 4) == ref.perms, ctx + ": perms");
  FUZZ_CHECK(e.offset == ref.offset, ctx + ": offset");
  FUZZ_CHECK(e.dev_major == ref.major && e.dev_minor == ref.minor, ctx + ": dev");
  FUZZ_CHECK(e.inode == ref.inode, ctx + ": inode");
  FUZZ_CHECK(str(e.pathname) == ref.path, ctx + ": path name \"" + str(e.pathname) + "\"");
  // The path name is a view into the line.
  FUZZ_CHECK(
      e.pathname.is_empty() || (e.pathname.data() >= line.data() &&
                                e.pathname.data() + e.pathname.size() <= line.data() + line.size()),
      ctx);

  // Written back as the kernel writes it.
  char range[48], numbers[96];
  snprintf(range, sizeof range, "%08" PRIx64 "-%08" PRIx64 " ", e.address_start, e.address_end);
  snprintf(numbers, sizeof numbers, " %08" PRIx64 " %02" PRIx64 ":%02" PRIx64 " %" PRIu64 " ",
           e.offset, e.dev_major, e.dev_minor, e.inode);
  std::string again = range + std::string(e.perms, 4) + numbers;
  if (!ref.path.empty()) again += std::string(26 - again.size() % 26, ' ') + ref.path;
  auto back = MapsEntry::from_str(nolm::Str(again.data(), again.size()));
  FUZZ_CHECK(back.is_ok(), "\"" + again + "\" refused");
  const MapsEntry& b = back.value();
  FUZZ_CHECK(b.address_start == e.address_start && b.address_end == e.address_end &&
                 b.offset == e.offset && b.dev_major == e.dev_major && b.dev_minor == e.dev_minor &&
                 b.inode == e.inode && std::string(b.perms, 4) == ref.perms &&
                 str(b.pathname) == ref.path,
             "\"" + again + "\" reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The maps file is read as text: invalid UTF-8 becomes U+FFFD first, as
  // only text reaches the parser.
  auto text = nolm::alloc::string::String::from_utf8_lossy(nolm::Slice<const nolm::u8>(data, size));
  const std::string in = str(text.as_str());

  std::vector<std::string> lines;
  for (size_t start = 0; start < in.size();) {
    size_t end = in.find('\n', start);
    if (end == std::string::npos) end = in.size();
    std::string line = in.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  bool all = true;
  for (const std::string& line : lines) {
    check_line(line);
    Ref r;
    all = all && reference(line, &r);
  }

  nolm::alloc::vec::Vec<MapsEntry> entries;
  const bool ok = maps::parse_maps(nolm::Str(in.data(), in.size()), &entries);
  FUZZ_CHECK(ok == all, "parse_maps");
  FUZZ_CHECK(entries.len() == (ok ? lines.size() : 0), "parse_maps entry count");
  return 0;
}
