// Debug of the atomics: the loaded value formatted as the plain value.
#include "core/src/sync/atomic.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

namespace atomic = nolm::core::sync::atomic;

TEST(AtomicDebug, FormatsAsThePlainValue) {
  atomic::AtomicU32 u(255);
  atomic::AtomicI8 i(-5);
  atomic::AtomicUsize z(0);
  // The minimum has no positive counterpart in 64 signed bits, so this value shows whether the
  // digits survive formatting without a plain negation.
  atomic::AtomicI64 big(INT64_MIN);
  atomic::AtomicBool b(true);
  atomic::AtomicPtr<int> p(nullptr);
  struct Row {
    std::string got, want;
  } rows[] = {
      {NOLM_TEST_FORMAT("{:?}", u), "255"},
      {NOLM_TEST_FORMAT("{:x?}", u), "ff"},
      {NOLM_TEST_FORMAT("{:#X?}", u), "0xFF"},
      {NOLM_TEST_FORMAT("{:>5?}", u), "  255"},
      {NOLM_TEST_FORMAT("{:?}", i), "-5"},
      {NOLM_TEST_FORMAT("{:+?}", z), "+0"},
      {NOLM_TEST_FORMAT("{:?}", big), "-9223372036854775808"},
      {NOLM_TEST_FORMAT("{:?}", b), "true"},
      {NOLM_TEST_FORMAT("[{:^8?}]", b), "[  true  ]"},
      {NOLM_TEST_FORMAT("{:?}", p), "0x0"},
  };
  // The texts in `rows` were built while `u` still held 255, so the store that follows cannot
  // change them; the final check has to format again to read 7.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
  u.store(7);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", u), "7");  // loaded at formatting time
}

}  // namespace
