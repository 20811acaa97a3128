// The texts of the lock errors.
#include "std/src/sync/poison.h"

#include <gtest/gtest.h>

#include "lang/prelude.h"
#include "std/src/sync/nonpoison.h"
#include "std/src/sync/poison/mutex.h"
#include "core/src/fmt/vocabulary.h"
#include "support/string_writer.h"

namespace {

using nolm::std::sync::PoisonError;
using nolm::std::sync::TryLockError;
using nolm::std::sync::nonpoison::WouldBlock;

TEST(LockErrorText, DisplayAndDebug) {
  // An int serves as the guard type here. The expected texts hold neither 1 nor 2, so the errors
  // must not print what they carry.
  PoisonError<int> poisoned(1);
  TryLockError<int> try_poisoned(PoisonError<int>(2));
  TryLockError<int> would_block = TryLockError<int>::would_block();
  // In the two padded rows, `{:>12.8}` cuts the text to its first 8 characters, "poisoned", and
  // puts 4 spaces before it to reach 12; `{:-^14?}` centres the 10 characters of "WouldBlock" with
  // 2 dashes on each side.
  struct Row {
    std::string got, want;
  } rows[] = {
      {NOLM_TEST_FORMAT("{}", poisoned), "poisoned lock: another task failed inside"},
      {NOLM_TEST_FORMAT("{:?}", poisoned), "PoisonError { .. }"},
      {NOLM_TEST_FORMAT("{:#?}", poisoned), "PoisonError { .. }"},  // no fields: one line
      {NOLM_TEST_FORMAT("{}", try_poisoned), "poisoned lock: another task failed inside"},
      {NOLM_TEST_FORMAT("{:?}", try_poisoned), "Poisoned(..)"},
      {NOLM_TEST_FORMAT("{}", would_block), "try_lock failed because the operation would block"},
      {NOLM_TEST_FORMAT("{:?}", would_block), "WouldBlock"},
      {NOLM_TEST_FORMAT("{}", WouldBlock{}), "try_lock failed because the operation would block"},
      {NOLM_TEST_FORMAT("{:?}", WouldBlock{}), "\"WouldBlock\""},
      // The texts are padded like any text.
      {NOLM_TEST_FORMAT("[{:>12.8}]", poisoned), "[    poisoned]"},
      {NOLM_TEST_FORMAT("[{:-^14?}]", would_block), "[--WouldBlock--]"},
  };
  // EXPECT lets the loop go on, so one wrong text does not hide the others.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(LockErrorText, LockResultsShowTheirArms) {
  nolm::std::sync::Mutex<int> m(0);
  // `r` keeps the guard alive to the end of the test. That makes the second try_lock fail, and it
  // is also why `r` prints the guarded value, as Ok(0).
  auto r = m.try_lock();
  ASSERT_TRUE(r.is_ok());
  auto again = m.try_lock();
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", again), "Err(WouldBlock)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r), "Ok(0)");
}

}  // namespace
