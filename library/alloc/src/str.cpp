#include "alloc/src/str.h"

#include "core/src/char/methods.h"
#include "core/src/str/pattern.h"
#include "core/src/char/utf8.h"
#include "core/src/unicode/unicode_data.h"

namespace nolm::alloc::str {

namespace {

using core::unicode::unicode_data::conversions::CaseMapping;

constexpr u64 ONES = 0x0101010101010101;
constexpr u64 HIGH_BITS = 0x8080808080808080;

inline u64 load64(const u8* p) {
  u64 w;
  __builtin_memcpy(&w, p, 8);
  return w;
}
inline void store64(u8* p, u64 w) {
  __builtin_memcpy(p, &w, 8);
}

// Eight ASCII bytes with "A"-"Z" (or "a"-"z") moved to the other case. Each
// byte is below 0x80, so adding at most 0x3F never carries into the next
// byte; the high bit of each sum tells a comparison.
inline u64 ascii_word_to_lower(u64 w) {
  const u64 at_least_a = w + (0x80 - 'A') * ONES;
  const u64 above_z = w + (0x80 - 'Z' - 1) * ONES;
  return w | ((at_least_a & ~above_z & HIGH_BITS) >> 2);
}
inline u64 ascii_word_to_upper(u64 w) {
  const u64 at_least_a = w + (0x80 - 'a') * ONES;
  const u64 above_z = w + (0x80 - 'z' - 1) * ONES;
  return w ^ ((at_least_a & ~above_z & HIGH_BITS) >> 2);
}

inline u8 ascii_to_lower(u8 b) {
  return static_cast<u8>(u32{b} - 'A' < 26 ? b + 0x20 : b);
}
inline u8 ascii_to_upper(u8 b) {
  return static_cast<u8>(u32{b} - 'a' < 26 ? b - 0x20 : b);
}

// Converts the leading ASCII of `s` into `out` (which has room for all of
// `s`) and returns how many bytes were converted.
template <u64 (*Word)(u64), u8 (*Byte)(u8)>
usize convert_ascii_prefix(Str s, u8* out) {
  const u8* b = s.bytes();
  usize i = 0;
  while (s.len - i >= 16) {
    const u64 lo = load64(b + i);
    const u64 hi = load64(b + i + 8);
    if (((lo | hi) & HIGH_BITS) != 0) break;
    store64(out + i, Word(lo));
    store64(out + i + 8, Word(hi));
    i += 16;
  }
  while (i < s.len && b[i] < 0x80) {
    out[i] = Byte(b[i]);
    ++i;
  }
  return i;
}

void push_mapping(string::String& out, const CaseMapping& m) {
  out.push(m.chars[0]);
  if (m.chars[1] != 0) {
    out.push(m.chars[1]);
    if (m.chars[2] != 0) out.push(m.chars[2]);
  }
}

// Whether the capital sigma at bytes [at, at + 2) of `s` ends a word.
bool sigma_ends_word(Str s, usize at) {
  const u8* begin = s.bytes();
  const u8* end = begin + s.len;
  // Backwards: skip case-ignorable characters; the next one must be cased.
  const u8* p = begin + at;
  bool cased_before = false;
  while (p > begin) {
    usize n = 0;
    const char32_t c = core::char_::decode_utf8_before_unchecked(begin, p, &n);
    p -= n;
    if (core::char_::is_case_ignorable(c)) continue;
    cased_before = core::char_::is_cased(c);
    break;
  }
  if (!cased_before) return false;
  // Forwards: skip case-ignorable characters; the next one, if any, must not be cased.
  p = begin + at + 2;
  while (p < end) {
    usize n = 0;
    const char32_t c = core::char_::decode_utf8_unchecked(p, &n);
    p += n;
    if (core::char_::is_case_ignorable(c)) continue;
    return !core::char_::is_cased(c);
  }
  return true;
}

}  // namespace

string::String to_lowercase(Str s) {
  string::String out = string::String::with_capacity(s.len);
  Vec<u8>& bytes = out.as_mut_vec();
  usize i = convert_ascii_prefix<&ascii_word_to_lower, &ascii_to_lower>(s, bytes.data());
  bytes.set_len(i);
  const u8* b = s.bytes();
  while (i < s.len) {
    if (b[i] < 0x80) {
      bytes.push(ascii_to_lower(b[i]));
      ++i;
      continue;
    }
    usize n = 0;
    const char32_t c = core::char_::decode_utf8_unchecked(b + i, &n);
    if (c == 0x3A3) {
      out.push(sigma_ends_word(s, i) ? U'ς' : U'σ');
    } else {
      push_mapping(out, core::unicode::unicode_data::conversions::to_lower(c));
    }
    i += n;
  }
  return out;
}

string::String to_uppercase(Str s) {
  string::String out = string::String::with_capacity(s.len);
  Vec<u8>& bytes = out.as_mut_vec();
  usize i = convert_ascii_prefix<&ascii_word_to_upper, &ascii_to_upper>(s, bytes.data());
  bytes.set_len(i);
  const u8* b = s.bytes();
  while (i < s.len) {
    if (b[i] < 0x80) {
      bytes.push(ascii_to_upper(b[i]));
      ++i;
      continue;
    }
    usize n = 0;
    const char32_t c = core::char_::decode_utf8_unchecked(b + i, &n);
    push_mapping(out, core::unicode::unicode_data::conversions::to_upper(c));
    i += n;
  }
  return out;
}

namespace {

// Appends `s` with the matches the searcher yields replaced by `to`, at
// most `limit` of them.
template <class Searcher>
string::String replace_matches(Str s, Searcher searcher, Str to, usize limit) {
  string::String out = string::String::with_capacity(s.len);
  usize last = 0;
  for (usize done = 0; done < limit; ++done) {
    Option<core::str::pattern::Match> m = searcher.next_match();
    if (m.is_none()) break;
    out.push_str(s.slice_unchecked(last, m->start - last));
    out.push_str(to);
    last = m->end;
  }
  out.push_str(s.slice_unchecked(last, s.len - last));
  return out;
}

template <class Part>
string::String join_parts(Slice<const Part> parts, Str separator, Str (*text)(const Part&)) {
  if (parts.len == 0) return string::String();
  usize total = separator.len * (parts.len - 1);
  for (const Part& p : parts) total += text(p).len;
  string::String out = string::String::with_capacity(total);
  for (usize i = 0; i < parts.len; ++i) {
    if (i != 0) out.push_str(separator);
    out.push_str(text(parts.ptr[i]));
  }
  return out;
}

}  // namespace

string::String replace(Str s, Str from, Str to) {
  return replace_matches(s, core::str::StrSearcher(s, from), to, static_cast<usize>(-1));
}
string::String replace(Str s, char32_t from, Str to) {
  return replace_matches(s, core::str::CharSearcher(s, from), to, static_cast<usize>(-1));
}
string::String replacen(Str s, Str from, Str to, usize count) {
  return replace_matches(s, core::str::StrSearcher(s, from), to, count);
}

string::String join(Slice<const Str> parts, Str separator) {
  return join_parts<Str>(parts, separator, [](const Str& p) { return p; });
}
string::String join(Slice<const string::String> parts, Str separator) {
  return join_parts<string::String>(parts, separator,
                                    [](const string::String& p) { return p.as_str(); });
}

}  // namespace nolm::alloc::str
