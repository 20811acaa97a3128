// Random seeds: the getrandom flags and error rules, the /dev/random
// readiness wait and the /dev/urandom fallback (seen through the
// random_seccomp fixture, whose seccomp filter makes the kernel refuse
// getrandom as asked and which logs the calls that reach the system), the
// failure texts, and the keys themselves.
#include "std/src/sys/random/linux.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/hash/random.h"
#include "std/src/random.h"
#include "support/process.h"
#include "support/string_writer.h"

namespace {

namespace random = nolm::std::sys::random::linux;

// Arguments before `--` set the answers the kernel is to give, keyed by the getrandom flags
// (`4=EINVAL`, `*=ENOSYS` for every flag value); those after it are the requests to run, in order.
// Each call starts the fixture as a separate process, so what one scenario learned about getrandom
// cannot carry over into the next.
nolm_test::RunResult run_random(std::vector<std::string> args) {
  return nolm_test::run_fixture("random_seccomp", {.args = std::move(args)});
}

// `expected` is the whole of stdout where the requests succeed, but only a piece to be found in
// stderr where they panic.
struct Scenario {
  const char* name;
  std::vector<std::string> args;
  const char* expected;
};

// A log line reads as length, flags and result: `getrandom 16 4 -> ENOSYS` asked for 16 bytes with
// GRND_INSECURE (4). Flag 1 is GRND_NONBLOCK, and 0 is the plain blocking call that secure mode
// makes. The closing `flags` line shows the state remembered for later requests.
TEST(GetrandomTest, FlagsErrorsAndFallbacksFollowTheKernelsAnswers) {
  // In the partial-result scenario a cap of 3 splits 16 bytes into five reads of 3 and one of 1,
  // each asking for what is left: 16, 13, 10, 7, 4, 1. The pattern bytes 00, 01, 02 and so on then
  // print as 0706050403020100 because each key is read as a little-endian word.
  const Scenario scenarios[] = {
      {"a kernel without getrandom: one probe, then /dev/urandom only; secure mode waits on "
       "/dev/random once",
       {"*=ENOSYS", "--", "keys", "secure", "8", "keys", "secure", "8", "insecure", "4"},
       "getrandom 16 4 -> ENOSYS\n"
       "open /dev/urandom\n"
       "keys\n"
       "open /dev/random\n"
       "poll\n"
       "secure 8\n"
       "keys\n"
       "secure 8\n"
       "insecure 4\n"
       "flags getrandom=0 insecure=1 ready=1\n"},
      {"a filter refusing getrandom with EPERM counts as no getrandom",
       {"*=EPERM", "--", "secure", "8", "secure", "8"},
       "getrandom 8 0 -> EPERM\n"
       "open /dev/random\n"
       "poll\n"
       "open /dev/urandom\n"
       "secure 8\n"
       "secure 8\n"
       "flags getrandom=0 insecure=1 ready=1\n"},
      {"EINVAL for GRND_INSECURE: retried with GRND_NONBLOCK, which is used from then on",
       {"4=EINVAL", "--", "keys", "keys"},
       "getrandom 16 4 -> EINVAL\n"
       "getrandom 16 1 -> 16\n"
       "keys\n"
       "getrandom 16 1 -> 16\n"
       "keys\n"
       "flags getrandom=1 insecure=0 ready=0\n"},
      {"EAGAIN in insecure mode: /dev/urandom, never /dev/random, and getrandom is kept",
       {"4=EINVAL", "1=EAGAIN", "--", "keys", "keys"},
       "getrandom 16 4 -> EINVAL\n"
       "getrandom 16 1 -> EAGAIN\n"
       "open /dev/urandom\n"
       "keys\n"
       "getrandom 16 1 -> EAGAIN\n"
       "keys\n"
       "flags getrandom=1 insecure=0 ready=0\n"},
      {"secure mode asks with flags 0 and ignores the insecure flag's state",
       {"4=EINVAL", "--", "secure", "32", "keys", "secure", "32"},
       "getrandom 32 0 -> 32\n"
       "secure 32\n"
       "getrandom 16 4 -> EINVAL\n"
       "getrandom 16 1 -> 16\n"
       "keys\n"
       "getrandom 32 0 -> 32\n"
       "secure 32\n"
       "flags getrandom=1 insecure=0 ready=0\n"},
      {"partial results advance through the buffer, bytes kept in order",
       {"cap=3", "pattern", "--", "keys-hex"},
       "getrandom 16 4 -> 3\n"
       "getrandom 13 4 -> 3\n"
       "getrandom 10 4 -> 3\n"
       "getrandom 7 4 -> 3\n"
       "getrandom 4 4 -> 3\n"
       "getrandom 1 4 -> 1\n"
       "keys 0706050403020100 0f0e0d0c0b0a0908\n"
       "flags getrandom=1 insecure=1 ready=0\n"},
      {"an empty buffer makes no call at all, even with getrandom refused or gone",
       {"*=ENOSYS", "--", "empty-insecure", "empty-secure", "clear-flag", "empty-secure",
        "empty-insecure"},
       "empty\nempty\nempty\nempty\n"
       "flags getrandom=0 insecure=1 ready=0\n"},
  };
  for (const Scenario& s : scenarios) {
    nolm_test::RunResult r = run_random(s.args);
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << s.name << ": " << r.describe() << r.err;
    // Comparing the complete output makes an extra system call, a missing one or a changed order
    // fail, not just a wrong result.
    EXPECT_EQ(r.out, s.expected) << s.name;
  }
}

// A panic has to end the process with status 101, so a request that succeeds, or a death by
// signal, fails here too.
TEST(GetrandomTest, FailuresPanicWithTheirTexts) {
  const Scenario scenarios[] = {
      {"another getrandom error",
       {"0=EIO", "--", "secure", "8"},
       "\nfailed to generate random data\n"},
      {"EAGAIN although GRND_INSECURE was asked for",
       {"4=EAGAIN", "--", "keys"},
       "\nfailed to generate random data\n"},
      {"EINVAL for GRND_NONBLOCK",
       {"4=EINVAL", "1=EINVAL", "--", "keys"},
       "\nfailed to generate random data\n"},
      {"/dev/random cannot be opened",
       {"*=ENOSYS", "deny-open=/dev/random", "--", "secure", "8"},
       "\nfailed to open /dev/random: Os { code: 13, kind: PermissionDenied, message: "
       "\"Permission denied\" }\n"},
      {"poll reports nothing ready",
       {"*=ENOSYS", "poll=0", "--", "secure", "8"},
       "\npoll(\"/dev/random\") failed\n"},
      {"/dev/urandom cannot be opened",
       {"*=ENOSYS", "deny-open=/dev/urandom", "--", "keys"},
       "\nfailed to generate random data: Os { code: 13, kind: PermissionDenied, message: "
       "\"Permission denied\" }\n"},
      {"/dev/urandom ends early",
       {"*=ENOSYS", "null=/dev/urandom", "--", "keys"},
       "\nfailed to generate random data: Error { kind: UnexpectedEof, message: \"failed to "
       "fill whole buffer\" }\n"},
  };
  for (const Scenario& s : scenarios) {
    nolm_test::RunResult r = run_random(s.args);
    ASSERT_TRUE(r.exited() && r.exit_code() == 101) << s.name << ": " << r.describe() << r.err;
    // The newlines at both ends of the expected text pin it to whole lines of stderr, so a message
    // with something appended does not match.
    EXPECT_NE(r.err.find(s.expected), std::string::npos) << s.name << ": " << r.err;
    EXPECT_EQ(r.out.find("keys\n"), std::string::npos) << s.name;
  }
}

// Nothing stands before `--`, so no answers are forced and the keys come from the running system.
// Three processes run, and a set of size 3 means that no two of them agreed.
TEST(HashmapRandomKeysTest, TwoProcessesGetDifferentKeys) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    nolm_test::RunResult r = run_random({"--", "keys-hex"});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
    const size_t at = r.out.find("keys ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Keeps only the `keys ...` line, without the logged calls around it. Were the newline
    // missing, the huge length would simply be clamped to the end of the output.
    seen.insert(r.out.substr(at, r.out.find('\n', at) - at));
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(HashmapRandomKeysTest, CallsInOneProcessDiffer) {
  const random::HashmapKeys a = random::hashmap_random_keys();
  const random::HashmapKeys b = random::hashmap_random_keys();
  // The two keys are compared as a pair, since only a repeat of both would mean the same 16 bytes
  // came back.
  EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
  // Catches both keys being filled from the same eight bytes.
  EXPECT_NE(a.k0, a.k1);
}

TEST(DefaultRandomSourceTest, FillsTheWholeBuffer) {
  // A buffer of 4096 bytes from the kernel: the chance that its last 64
  // bytes are still all zero, or that two fills agree, is nil.
  std::vector<unsigned char> a(4096, 0), b(4096, 0);
  nolm::std::random::DefaultRandomSource source;
  source.fill_bytes(nolm::Slice<nolm::u8>(a.data(), a.size()));
  source.fill_bytes(nolm::Slice<nolm::u8>(b.data(), b.size()));
  // The buffer started as zeros, so a fill that stops after a first partial chunk would leave this
  // tail untouched.
  EXPECT_NE(std::vector<unsigned char>(a.end() - 64, a.end()), std::vector<unsigned char>(64, 0));
  EXPECT_NE(a, b);
}

// Keys are drawn once per thread, and each new state there takes the same pair with the first key
// one higher. `a` and `b` must therefore be made back to back on one thread: another state created
// between them would put `b.k0()` at `a.k0() + 2`.
TEST(RandomStateTest, ThreadsDrawTheirOwnKeysAndEachStateAdvancesTheFirst) {
  using nolm::std::hash::RandomState;
  const RandomState a = RandomState::new_();
  const RandomState b = RandomState::new_();
  EXPECT_EQ(b.k0(), a.k0() + 1);
  EXPECT_EQ(b.k1(), a.k1());
  RandomState other = RandomState::with_keys(0, 0);
  // The join makes the write to `other` complete before it is read below; the zero keys are only a
  // placeholder until then.
  std::thread([&] { other = RandomState::new_(); }).join();
  // The second key is compared because it stays fixed within a thread, so a difference can only
  // come from a separate draw. The first key would differ even without one.
  EXPECT_NE(other.k1(), a.k1());
}

TEST(RandomStateTest, DebugFormHidesTheKeys) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", nolm::std::hash::RandomState::new_()), "RandomState { .. }");
  // Known keys are used as well, so the output can be checked to hold neither 1 nor 2.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", nolm::std::hash::RandomState::with_keys(1, 2)),
            "RandomState { .. }");
}

}  // namespace
