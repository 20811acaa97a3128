// Text search and splitting against a naive search over std::string:
// find/rfind/contains of a text and of a character, split from the front
// and from the back, split_terminator and split_once. The texts are built
// from a few one- to four-byte characters so that matches are common.
#include <algorithm>
#include <string>
#include <vector>

#include "core/src/str/pattern.h"
#include "core/src/str/split.h"
#include "fuzz/fuzz.h"

namespace {

namespace s = nolm::core::str;
using nolm::Str;
using Pieces = std::vector<std::string>;

// The two fields have to encode the same character: check_char_pattern passes c to the searches
// and works out the expected answer from utf8.
struct Char {
  char32_t c;
  const char* utf8;
};
// The entries take one, one, two, three and four bytes, so byte offsets and character counts drift
// apart as soon as a text contains one of the last three.
constexpr Char ALPHABET[] = {{'a', "a"},
                             {'b', "b"},
                             {U'\u00e9', "\xC3\xA9"},
                             {U'\u20ac', "\xE2\x82\xAC"},
                             {U'\U0001F600', "\xF0\x9F\x98\x80"}};
constexpr size_t ALPHABET_SIZE = sizeof ALPHABET / sizeof ALPHABET[0];

// The view points into t, so t has to outlive it and any split still reading from it.
Str as_str(const std::string& t) {
  return Str(t.data(), t.size());
}
std::string text(Str t) {
  return std::string(t.data(), t.size());
}

// max counts characters, not bytes: 64 characters can come to 256 bytes. The ALPHABET index relies
// on below staying under its argument, which is also why max + 1 is passed to let n reach max.
std::string make_text(fuzz::Input& in, size_t max) {
  std::string t;
  const size_t n = in.below(max + 1);
  for (size_t i = 0; i < n; ++i) t += ALPHABET[in.below(ALPHABET_SIZE)].utf8;
  return t;
}

// Byte offsets of the character boundaries of a valid text, end included.
std::vector<size_t> boundaries(const std::string& t) {
  std::vector<size_t> b;
  for (size_t i = 0; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) b.push_back(i);
  }
  // For an empty text this is the only boundary, so an empty needle still matches once, at 0.
  b.push_back(t.size());
  return b;
}

// Non-overlapping matches taken from the front (or the back), as
// [start, end) pairs in the order found. The empty needle matches at every
// boundary.
std::vector<std::pair<size_t, size_t>> matches(const std::string& hay, const std::string& needle,
                                               bool from_back) {
  std::vector<std::pair<size_t, size_t>> out;
  if (needle.empty()) {
    std::vector<size_t> b = boundaries(hay);
    if (from_back) std::reverse(b.begin(), b.end());
    for (size_t at : b) out.push_back({at, at});
    return out;
  }
  if (!from_back) {
    // Resuming after the whole match keeps matches from overlapping: "aa" in "aaa" gives [0, 2)
    // and nothing more.
    for (size_t at = hay.find(needle); at != std::string::npos;
         at = hay.find(needle, at + needle.size())) {
      out.push_back({at, at + needle.size()});
    }
  } else {
    size_t limit = hay.size();
    // A match taken from the back must end at or before limit. The condition also keeps the
    // unsigned subtraction below from wrapping. For "aa" in "aaa" the search starts at 1 and finds
    // [1, 3); limit becomes 1 and the loop ends.
    while (limit >= needle.size()) {
      const size_t at = hay.rfind(needle, limit - needle.size());
      if (at == std::string::npos) break;
      out.push_back({at, at + needle.size()});
      limit = at;
    }
  }
  return out;
}

// Cuts the text between neighbouring matches, with edge marking how far the pieces already reach.
// N matches give N + 1 pieces, empty ones included: "abba" split at "b" is "a", "", "a". From the
// back the pieces come out last first.
Pieces split_reference(const std::string& hay, const std::string& needle, bool from_back) {
  Pieces out;
  size_t edge = from_back ? hay.size() : 0;
  for (auto [start, end] : matches(hay, needle, from_back)) {
    if (from_back) {
      out.push_back(hay.substr(end, edge - end));
      edge = start;
    } else {
      out.push_back(hay.substr(edge, start - edge));
      edge = end;
    }
  }
  // What lies beyond the last match is a piece even when it is empty, so an empty text with a
  // non-empty needle gives one empty piece.
  out.push_back(from_back ? hay.substr(0, edge) : hay.substr(edge));
  return out;
}

// Drains the split from the front only; backward does the same from the other end, giving pieces
// in the order split_reference uses for from_back.
template <class Split>
Pieces forward(Split sp) {
  Pieces out;
  for (auto p = sp.next(); p.is_some(); p = sp.next()) out.push_back(text(*p));
  return out;
}
template <class Split>
Pieces backward(Split sp) {
  Pieces out;
  for (auto p = sp.next_back(); p.is_some(); p = sp.next_back()) out.push_back(text(*p));
  return out;
}

// The brackets make empty pieces visible in a failure message: "a" followed by "" prints as [a][].
std::string join(const Pieces& p) {
  std::string out;
  for (const std::string& x : p) out += "[" + x + "]";
  return out;
}

// The two directions need separate references because a needle that overlaps itself matches at
// different places: "aa" in "aaa" is at 0 from the front and at 1 from the back. That is why rfind
// is compared with back[0] and not with the last front match.
void check_text_pattern(const std::string& hay, const std::string& needle) {
  const std::string context = "haystack \"" + hay + "\" needle \"" + needle + "\"";
  const auto front = matches(hay, needle, false);
  const auto back = matches(hay, needle, true);

  auto f = s::find(as_str(hay), as_str(needle));
  FUZZ_CHECK(f.is_some() == !front.empty(), context);
  if (f.is_some()) FUZZ_CHECK(*f == front[0].first, context);
  auto r = s::rfind(as_str(hay), as_str(needle));
  FUZZ_CHECK(r.is_some() == !back.empty(), context);
  if (r.is_some()) FUZZ_CHECK(*r == back[0].first, context);
  FUZZ_CHECK(s::contains(as_str(hay), as_str(needle)) == !front.empty(), context);

  const Pieces expected = split_reference(hay, needle, false);
  const Pieces got = forward(s::split(as_str(hay), as_str(needle)));
  FUZZ_CHECK(got == expected, context + ": " + join(got) + " expected " + join(expected));
  const Pieces expected_back = split_reference(hay, needle, true);
  const Pieces got_back = backward(s::split(as_str(hay), as_str(needle)));
  FUZZ_CHECK(got_back == expected_back,
             context + ": " + join(got_back) + " expected " + join(expected_back));

  Pieces terminated = expected;
  // Only one trailing empty piece is dropped: "abb" with "b" splits into "a", "", "" and becomes
  // "a", "". An empty text with a non-empty needle ends up with no pieces.
  if (!terminated.empty() && terminated.back().empty()) terminated.pop_back();
  FUZZ_CHECK(forward(s::split_terminator(as_str(hay), as_str(needle))) == terminated, context);

  // The cut is at the first match and later ones stay in the second half: "abab" at "b" gives "a"
  // and "ab".
  auto once = s::split_once(as_str(hay), as_str(needle));
  FUZZ_CHECK(once.is_some() == !front.empty(), context);
  if (once.is_some()) {
    FUZZ_CHECK(text(once->before) == hay.substr(0, front[0].first), context);
    FUZZ_CHECK(text(once->after) == hay.substr(front[0].second), context);
  }
}

// One reference serves both directions here, since occurrences of a single UTF-8 character cannot
// overlap; the last front match is therefore the first one from the back.
void check_char_pattern(const std::string& hay, const Char& c, fuzz::Input& in) {
  const std::string needle = c.utf8;
  const std::string context = "haystack \"" + hay + "\" character \"" + needle + "\"";
  const auto front = matches(hay, needle, false);
  auto f = s::find(as_str(hay), c.c);
  FUZZ_CHECK(f.is_some() == !front.empty(), context);
  if (f.is_some()) FUZZ_CHECK(*f == front[0].first, context);
  auto r = s::rfind(as_str(hay), c.c);
  FUZZ_CHECK(r.is_some() == !front.empty(), context);
  if (r.is_some()) FUZZ_CHECK(*r == front.back().first, context);

  // A character split may mix both ends freely: the pieces taken from the
  // front and from the back together are the pieces in order.
  const Pieces expected = split_reference(hay, needle, false);
  auto sp = s::split(as_str(hay), c.c);
  Pieces head, tail;
  // The input picks an end for each step, and the first empty answer from either end stops the
  // loop. Any piece still unreturned then shows up as missing in the comparison.
  for (;;) {
    const bool from_back = in.flag();
    auto p = from_back ? sp.next_back() : sp.next();
    if (p.is_none()) break;
    (from_back ? tail : head).push_back(text(*p));
  }
  // tail was filled last piece first, so it is appended reversed. Taking three pieces back, front,
  // back leaves the first in head and the third, then the second, in tail.
  head.insert(head.end(), tail.rbegin(), tail.rend());
  FUZZ_CHECK(head == expected, context + ": " + join(head) + " expected " + join(expected));

  auto once = s::rsplit_once(as_str(hay), c.c);
  FUZZ_CHECK(once.is_some() == !front.empty(), context);
  if (once.is_some()) {
    FUZZ_CHECK(text(once->before) == hay.substr(0, front.back().first), context);
    FUZZ_CHECK(text(once->after) == hay.substr(front.back().second), context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // The order of these reads is the input format: swapping them would change what every saved
  // input means. The needle is at most four characters long, which keeps matches likely.
  const std::string hay = make_text(in, 64);
  const std::string needle = make_text(in, 4);
  check_text_pattern(hay, needle);
  check_char_pattern(hay, ALPHABET[in.below(ALPHABET_SIZE)], in);
  return 0;
}
