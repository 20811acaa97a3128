// The mapping cache keeps the four most recently used objects.
#include <gtest/gtest.h>

#include "support/process.h"

TEST(MappingCache, EvictsTheLeastRecentlyUsedOfFiveObjectsAndMapsItAgain) {
  nolm_test::RunOptions opts;
  // 1 2 3 4, then 2 again (to the front), 5 (evicts 1, not 2), 1 again
  // (mapped anew, evicts 3).
  opts.args = {"1234251"};
  nolm_test::RunResult r = nolm_test::run_fixture("symbolize_cache", opts);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(r.out,
            "resolved 1 (1): cached 1; mapped 2 1 1 1 1\n"
            "resolved 2 (1): cached 2 1; mapped 2 2 1 1 1\n"
            "resolved 3 (1): cached 3 2 1; mapped 2 2 2 1 1\n"
            "resolved 4 (1): cached 4 3 2 1; mapped 2 2 2 2 1\n"
            "resolved 2 (1): cached 2 4 3 1; mapped 2 2 2 2 1\n"
            "resolved 5 (1): cached 5 2 4 3; mapped 1 2 2 2 2\n"
            "resolved 1 (1): cached 1 5 2 4; mapped 2 2 1 2 2\n");
}
