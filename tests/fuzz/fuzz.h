// Shared by the fuzz targets of this directory: reading structured choices
// out of the fuzzer's bytes, and the check that ends a run on a finding.
//
// Each target defines `LLVMFuzzerTestOneInput` and nothing else; it is
// built twice (see CMakeLists.txt): as a libFuzzer target with Clang, and
// as a plain program that replays the committed corpus of the target.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// Ends the run with a report when `cond` does not hold: a finding.
#define FUZZ_CHECK(cond, ...)                                                  \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      fuzz::report_context(__VA_ARGS__);                                       \
      abort();                                                                 \
    }                                                                          \
  } while (0)

namespace fuzz {

inline void report_context() {}
inline void report_context(const std::string& context) {
  fprintf(stderr, "  %s\n", context.c_str());
}

// Takes the fuzzer's bytes apart front to back. Once the bytes run out
// every read gives zero, so any input is a whole scenario.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return size_ - pos_; }

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool flag() { return byte() & 1; }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  // A number in [0, n) (n > 0), from as few bytes as it needs.
  size_t below(size_t n) {
    if (n <= 256) return byte() % n;
    if (n <= 65536) return (size_t(byte()) << 8 | byte()) % n;
    return u64() % n;
  }
  // Up to `max` bytes, the count read first.
  std::string bytes(size_t max) {
    size_t n = below(max + 1);
    if (n > remaining()) n = remaining();
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Everything not read yet.
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), remaining());
    pos_ = size_;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz
