// A reference model of UTF-8 for the tests, built from the definition
// rather than from the library's tables: every scalar value is encoded with
// plain arithmetic, and a byte sequence is judged by whether it is (a
// prefix of) one of those encodings.
//
// Validation and chunking then follow directly: at each position take the
// longest prefix of the remaining bytes that begins some encoding. A whole
// encoding is a character; otherwise the error (or invalid part) is that
// prefix, at least one byte long, and an input that ends while the prefix
// could still grow is incomplete.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace utf8_reference {

using Bytes = std::vector<uint8_t>;

inline Bytes encode(uint32_t c) {
  if (c < 0x80) return {uint8_t(c)};
  if (c < 0x800) return {uint8_t(0xC0 | (c >> 6)), uint8_t(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {uint8_t(0xE0 | (c >> 12)), uint8_t(0x80 | ((c >> 6) & 0x3F)),
            uint8_t(0x80 | (c & 0x3F))};
  return {uint8_t(0xF0 | (c >> 18)), uint8_t(0x80 | ((c >> 12) & 0x3F)),
          uint8_t(0x80 | ((c >> 6) & 0x3F)), uint8_t(0x80 | (c & 0x3F))};
}

inline bool is_scalar(uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

class Model {
 public:
  static const Model& get() {
    static const Model m;
    return m;
  }

  // Is bytes[at, at + n) a prefix of some encoding (or a whole one)?
  bool is_prefix(const uint8_t* p, size_t n) const { return prefixes_.count(key(p, n)) != 0; }
  bool is_whole(const uint8_t* p, size_t n) const { return wholes_.count(key(p, n)) != 0; }

 private:
  Model() {
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
      if (!is_scalar(c)) continue;
      Bytes b = encode(c);
      wholes_.insert(key(b.data(), b.size()));
      for (size_t n = 1; n <= b.size(); ++n) prefixes_.insert(key(b.data(), n));
    }
  }
  static uint64_t key(const uint8_t* p, size_t n) {
    uint64_t k = 0;
    for (size_t i = 0; i < n; ++i) k = (k << 8) | p[i];
    return k | (uint64_t(n) << 32);
  }
  std::unordered_set<uint64_t> prefixes_, wholes_;
};

// What validation reports: nothing (valid), or valid_up_to and error_len.
struct Verdict {
  bool valid;
  size_t valid_up_to;
  std::optional<uint8_t> error_len;
};

struct Step {
  size_t len;   // bytes of the character, or of the invalid part
  bool whole;   // a character
  bool at_end;  // an invalid part that the end of input cut short
};

// The character or the invalid part starting at bytes[i].
inline Step step_at(const Bytes& bytes, size_t i) {
  const Model& m = Model::get();
  size_t k = 0;
  while (i + k < bytes.size() && k < 4 && m.is_prefix(&bytes[i], k + 1)) {
    ++k;
    if (m.is_whole(&bytes[i], k)) return {k, true, false};
  }
  if (k == 0) return {1, false, false};
  return {k, false, i + k == bytes.size()};
}

inline Verdict validate(const Bytes& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    Step s = step_at(bytes, i);
    if (!s.whole) {
      if (s.at_end) return {false, i, std::nullopt};
      return {false, i, uint8_t(s.len)};
    }
    i += s.len;
  }
  return {true, 0, std::nullopt};
}

struct Chunk {
  std::string valid;
  Bytes invalid;
  bool operator==(const Chunk& o) const { return valid == o.valid && invalid == o.invalid; }
};

inline std::vector<Chunk> chunks(const Bytes& bytes) {
  std::vector<Chunk> out;
  size_t i = 0;
  Chunk cur;
  bool open = false;
  while (i < bytes.size()) {
    Step s = step_at(bytes, i);
    open = true;
    if (s.whole) {
      cur.valid.append(reinterpret_cast<const char*>(&bytes[i]), s.len);
    } else {
      cur.invalid.assign(bytes.begin() + i, bytes.begin() + i + s.len);
      out.push_back(cur);
      cur = Chunk{};
      open = false;
    }
    i += s.len;
  }
  if (open) out.push_back(cur);
  return out;
}

inline std::string lossy(const Bytes& bytes) {
  std::string out;
  for (const Chunk& c : chunks(bytes)) {
    out += c.valid;
    if (!c.invalid.empty()) out += "\xEF\xBF\xBD";
  }
  return out;
}

// Random inputs: valid text of a chosen mix, then a few mutations of the
// kinds that make UTF-8 invalid.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  uint32_t random_scalar() {
    switch (below(8)) {
      case 0:
      case 1:
      case 2:
      case 3:
        return below(0x80);
      case 4:
        return 0x80 + below(0x800 - 0x80);
      case 5:
      case 6: {
        uint32_t c;
        do c = 0x800 + below(0x10000 - 0x800);
        while (!is_scalar(c));
        return c;
      }
      default:
        return 0x10000 + below(0x110000 - 0x10000);
    }
  }

  Bytes valid_text(size_t chars) {
    Bytes out;
    for (size_t i = 0; i < chars; ++i) {
      Bytes e = encode(random_scalar());
      out.insert(out.end(), e.begin(), e.end());
    }
    return out;
  }

  // Applies one mutation at a random place.
  void mutate(Bytes& b) {
    size_t at = b.empty() ? 0 : below(uint32_t(b.size()));
    static const Bytes kBad[] = {
        {0xC0, 0x80},              // overlong NUL
        {0xC1, 0xBF},              // overlong
        {0xE0, 0x80, 0x80},        // overlong three-byte
        {0xE0, 0x9F, 0xBF},        // overlong three-byte, top
        {0xF0, 0x80, 0x80, 0x80},  // overlong four-byte
        {0xF0, 0x8F, 0xBF, 0xBF},  // overlong four-byte, top
        {0xED, 0xA0, 0x80},        // U+D800
        {0xED, 0xBF, 0xBF},        // U+DFFF
        {0xF4, 0x90, 0x80, 0x80},  // U+110000
        {0xF5, 0x80, 0x80, 0x80},  // lead F5
        {0xFF},
        {0x80},              // stray continuation
        {0xE2, 0x82},        // truncated
        {0xF0, 0x9F, 0x98},  // truncated
    };
    switch (below(5)) {
      case 0: {  // insert a known-bad sequence
        const Bytes& bad = kBad[below(sizeof kBad / sizeof kBad[0])];
        b.insert(b.begin() + at, bad.begin(), bad.end());
        break;
      }
      case 1:  // overwrite one byte with anything
        if (!b.empty()) b[at] = uint8_t(below(256));
        break;
      case 2:  // drop one byte (often truncates a sequence)
        if (!b.empty()) b.erase(b.begin() + at);
        break;
      case 3:  // cut the input short
        b.resize(at);
        break;
      default:  // insert a random byte
        b.insert(b.begin() + at, uint8_t(below(256)));
        break;
    }
  }

 private:
  std::mt19937 rng_;
};

}  // namespace utf8_reference
