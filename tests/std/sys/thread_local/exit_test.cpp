// The guard key and the fatal paths of thread-local destructors, seen from
// whole processes (tests/programs/tls_exit records the library's thread-key
// calls): no key until the guard is enabled, key 0 never kept, one key
// under a race, and the runtime aborts.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using nolm_test::run_fixture;
using nolm_test::RunOptions;
using nolm_test::RunResult;

RunResult run_scenario(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return run_fixture("tls_exit", options);
}

TEST(GuardKey, NoKeyIsMadeUntilTheGuardIsEnabledAndThenOnlyOne) {
  RunResult r = run_scenario({"lazy-key"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  EXPECT_EQ(r.exit_code(), 0);
  // The thread-local's destructor ran through the C library, with no key.
  EXPECT_EQ(r.out,
            "destructor ran\n"
            "after a destructor: created [] deleted []\n"
            "after enable: created [k1] deleted []\n"
            "after more enables: created [k1] deleted []\n"
            "key k1 value 1\n");
}

TEST(GuardKey, KeyZeroIsTradedForAnotherAndDeleted) {
  RunResult r = run_scenario({"key-zero"});
  ASSERT_TRUE(r.exited()) << r.describe() << r.err;
  if (r.out == "key 0 is taken\n") GTEST_SKIP() << "key 0 is in use in a fresh process";
  EXPECT_EQ(r.out,
            "enable: created [0 k1] deleted [0]\n"
            "key k1 value 1\n"
            "key 0 value 0\n");
}

TEST(GuardKey, RacingThreadsLeaveExactlyOneKey) {
  for (int round = 0; round < 5; ++round) {
    RunResult r = run_scenario({"race"});
    ASSERT_TRUE(r.exited()) << r.describe() << r.err;
    EXPECT_EQ(r.out, "live keys 1\n");
  }
}

struct FatalCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(ThreadLocalFatalErrors, AbortWithTheirMessage) {
  const FatalCase cases[] = {
      {{"keys-exhausted"}, "fatal runtime error: out of TLS keys, aborting\n"},
      {{"keys-all-zero"},
       "fatal runtime error: assertion failed: key as usize != KEY_SENTVAL, aborting\n"},
      {{"reentry"},
       "fatal runtime error: the global allocator may not use TLS with destructors, aborting\n"},
  };
  for (const FatalCase& c : cases) {
    RunResult r = run_scenario(c.args);
    ASSERT_TRUE(r.signaled()) << c.args[0] << ": " << r.describe();
    EXPECT_EQ(r.term_signal(), SIGABRT) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST(ThreadLocalFatalErrors, ADestructorThatUnwindsAbortsAfterItsPanicReport) {
  for (const char* path : {"register", "list"}) {
    RunResult r = run_scenario({"dtor-panics", path});
    ASSERT_TRUE(r.signaled()) << path << ": " << r.describe();
    EXPECT_EQ(r.term_signal(), SIGABRT) << path;
    EXPECT_EQ(r.out, "") << path;
    // The panic is reported where it happened, then the process aborts.
    std::string::size_type report = r.err.find("boom in a destructor\n");
    EXPECT_NE(report, std::string::npos) << r.err;
    const std::string fatal = "fatal runtime error: thread local panicked on drop, aborting\n";
    ASSERT_GE(r.err.size(), fatal.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - fatal.size()), fatal) << path;
    EXPECT_LT(report, r.err.size() - fatal.size()) << path;
  }
}

}  // namespace
