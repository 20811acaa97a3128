// `SelfChecking`: an element type that notices when a container mishandles
// it. It records its own address when constructed, so a value moved as
// bytes (its copy then holds the old address), used after destruction or
// destroyed twice is caught at its next use; and it counts its live
// instances, so leaks and double destructions unbalance the count. Tests
// read `faults()` and `live()` at the end.
#pragma once

#include <cstdint>

namespace nolm_test {

class SelfChecking {
 public:
  explicit SelfChecking(int v = 0) : self_(this), value_(v) { ++counts().live; }
  SelfChecking(const SelfChecking& o) : self_(this), value_(o.value()) { ++counts().live; }
  SelfChecking(SelfChecking&& o) noexcept : self_(this), value_(o.value()) {
    o.value_ = -1;
    ++counts().live;
  }
  SelfChecking& operator=(const SelfChecking& o) {
    check();
    value_ = o.value();
    return *this;
  }
  SelfChecking& operator=(SelfChecking&& o) noexcept {
    check();
    value_ = o.value();
    o.value_ = -1;
    return *this;
  }
  ~SelfChecking() {
    check();
    self_ = nullptr;  // a second destruction or a later use finds this
    --counts().live;
  }

  int value() const {
    check();
    return value_;
  }
  friend bool operator<(const SelfChecking& a, const SelfChecking& b) {
    return a.value() < b.value();
  }
  friend bool operator==(const SelfChecking& a, const SelfChecking& b) {
    return a.value() == b.value();
  }

  static std::int64_t live() { return counts().live; }
  static std::int64_t faults() { return counts().faults; }
  static void reset() { counts() = {}; }

 private:
  struct Counts {
    std::int64_t live = 0;
    std::int64_t faults = 0;
  };
  static Counts& counts() {
    static Counts c;
    return c;
  }
  void check() const {
    if (self_ != this) ++counts().faults;
  }

  const SelfChecking* self_;
  int value_;
};

}  // namespace nolm_test
