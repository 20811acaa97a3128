// Consuming a map in every way gives back every node and drops every key
// and value exactly once (the fixture program counts the allocator's blocks
// and each pair's drops).
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

TEST(BTreeMapConsume, EveryWayOfConsumingReleasesEveryNodeAndPairOnce) {
  nolm_test::RunResult r = nolm_test::run_fixture("btree_alloc");
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << "\n" << r.err;
  const char* tail = ": nodes allocated, live blocks 0, live bytes 0, drops ok\n";
  std::string want;
  for (const char* s :
       {"drop", "clear", "into_iter", "into_iter back", "into_iter partly, then drop",
        "into_iter both ends, then drop", "into_iter both ends to the middle",
        "range-for over into_iter", "remove every key"}) {
    want += s;
    want += tail;
  }
  EXPECT_EQ(r.out, want);
}

}  // namespace
