/*
 * Turns the text of a process memory map into entries, one per line. `parse_maps` cuts the text
 * into lines and `from_str` takes the fields off each line from left to right, every step
 * shortening what is left, so the order of the calls is the order of the columns. Path names point
 * into the text and nothing is copied from it.
 */
#include "backtrace/src/symbolize/parse_running_mmaps.h"

namespace nolm::std::backtrace_engine::symbolize::parse_running_mmaps {

namespace {

// The next field of `rest` (skipping leading spaces), or none at the end.
bool next_field(Str& rest, Str* field) {
  usize i = 0;
  while (i < rest.size() && rest.data()[i] == ' ') ++i;
  usize j = i;
  while (j < rest.size() && rest.data()[j] != ' ') ++j;
  if (i == j) {
    rest = Str(rest.data() + rest.size(), 0);
    return false;
  }
  *field = Str(rest.data() + i, j - i);
  // The space that ended the field stays in `rest`; the next call skips it.
  rest = Str(rest.data() + j, rest.size() - j);
  return true;
}

bool hex(Str s, u64* out) {
  // Sixteen digits fill 64 bits exactly, so the shift below never loses a digit.
  if (s.is_empty() || s.size() > 16) return false;
  u64 v = 0;
  for (char c : s) {
    u64 d;
    if (c >= '0' && c <= '9') {
      d = static_cast<u64>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<u64>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<u64>(c - 'A' + 10);
    } else {
      return false;
    }
    v = (v << 4) | d;
  }
  *out = v;
  return true;
}

// Any 64-bit value: the kernel writes inodes with "%lu", up to 20 digits.
bool decimal(Str s, u64* out) {
  if (s.is_empty()) return false;
  u64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // 18446744073709551615 is accepted; with a last digit of 6 the addition overflows and the
    // number is refused.
    if (__builtin_mul_overflow(v, u64{10}, &v) ||
        __builtin_add_overflow(v, static_cast<u64>(c - '0'), &v)) {
      return false;
    }
  }
  *out = v;
  return true;
}

// Splits `s` at the first `sep`.
bool split_once(Str s, char sep, Str* a, Str* b) {
  // Later separators stay in the second part: "1-2-3" gives "1" and "2-3", which `hex` then
  // rejects.
  for (usize i = 0; i < s.size(); ++i) {
    if (s.data()[i] == sep) {
      *a = Str(s.data(), i);
      *b = Str(s.data() + i + 1, s.size() - i - 1);
      return true;
    }
  }
  return false;
}

}  // namespace

Result<MapsEntry, Str> MapsEntry::from_str(Str line) {
  MapsEntry e{};
  Str rest = line;
  Str field;
  Str a;
  Str b;

  if (!next_field(rest, &field)) return Err(Str("Couldn't find address"));
  if (!split_once(field, '-', &a, &b)) return Err(Str("Couldn't parse address range"));
  if (!hex(a, &e.address_start) || !hex(b, &e.address_end)) {
    return Err(Str("Couldn't parse hex number"));
  }

  if (!next_field(rest, &field)) return Err(Str("Couldn't find permissions"));
  if (field.size() > 4) return Err(Str("too many perms"));
  if (field.size() < 4) return Err(Str("insufficient perms"));
  // The four characters are stored without a NUL, so `perms` is not a C string.
  for (usize i = 0; i < 4; ++i) e.perms[i] = field.data()[i];

  if (!next_field(rest, &field)) return Err(Str("Couldn't find offset"));
  if (!hex(field, &e.offset)) return Err(Str("Couldn't parse hex number"));

  if (!next_field(rest, &field)) return Err(Str("Couldn't find dev"));
  if (!split_once(field, ':', &a, &b)) return Err(Str("Couldn't parse dev"));
  if (!hex(a, &e.dev_major) || !hex(b, &e.dev_minor)) return Err(Str("Couldn't parse hex number"));

  if (!next_field(rest, &field)) return Err(Str("Couldn't find inode"));
  // The kernel writes the inode in decimal.
  if (!decimal(field, &e.inode)) return Err(Str("Couldn't parse hex number"));

  // The path is not read with `next_field`, which would cut it at its first space and fail on an
  // empty one.
  usize i = 0;
  while (i < rest.size() && rest.data()[i] == ' ') ++i;
  e.pathname = Str(rest.data() + i, rest.size() - i);
  return Ok(e);
}

bool parse_maps(Str text, ::nolm::alloc::vec::Vec<MapsEntry>* out) {
  usize start = 0;
  while (start < text.size()) {
    usize end = start;
    while (end < text.size() && text.data()[end] != '\n') ++end;
    Str line(text.data() + start, end - start);
    if (!line.is_empty() && line.data()[line.size() - 1] == '\r') {
      line = Str(line.data(), line.size() - 1);
    }
    // Steps over the newline. After a last line without one, `start` passes the end and the loop
    // stops, so a final newline adds no empty line.
    start = end + 1;
    auto entry = MapsEntry::from_str(line);
    if (entry.is_err()) {
      // Also drops entries that were in `out` before the call. A blank line inside the text is
      // enough to get here, as it has no address field.
      out->clear();
      return false;
    }
    out->push(entry.value());
  }
  return true;
}

}  // namespace nolm::std::backtrace_engine::symbolize::parse_running_mmaps
