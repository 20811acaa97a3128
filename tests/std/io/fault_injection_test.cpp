// 100,000 numbered lines through the standard streams while every read and
// write on descriptors 0 and 1 may be interrupted (EINTR) or cut short at
// random (tests/fault_inject, preloaded): printed, and through a BufWriter,
// into a pipe and into a file; then read back through a BufReader from a
// pipe and from a file. Nothing may be lost, doubled or reordered.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

constexpr long kLines = 100000;

std::string numbered_lines() {
  std::string s;
  for (long i = 0; i < kLines; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string scratch_file(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/nolm_fault_" + name + "_" +
         std::to_string(getpid());
}

// The fixture under the injector; `seed` picks the sequence of faults.
nolm_test::RunResult run_faulted(std::vector<std::string> args, int seed,
                                 std::optional<std::string> input = std::nullopt) {
  nolm_test::RunOptions options;
  options.args = std::move(args);
  options.env = {"LD_PRELOAD=" + nolm_test::fixture_path("fault_inject.so"), "NOLM_FAULT_FDS=0,1",
                 "NOLM_FAULT_SEED=" + std::to_string(seed), "NOLM_FAULT_REPORT=1"};
  // A sanitizer's run-time wants to be first among the loaded libraries;
  // the injector only forwards to it.
  const char* asan = getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                        ":verify_asan_link_order=0");
  options.stdin_data = std::move(input);
  return nolm_test::run_fixture("fault_lines", options);
}

// Checks that the run saw both kinds of fault (the injector's report on
// descriptor 2), many times over.
void expect_faults(const nolm_test::RunResult& r, const std::string& what) {
  long interrupted = 0, shortened = 0;
  const size_t at = r.err.rfind("fault_inject: ");
  ASSERT_NE(at, std::string::npos) << what << ": " << r.err;
  ASSERT_EQ(sscanf(r.err.c_str() + at, "fault_inject: %ld interrupted, %ld short", &interrupted,
                   &shortened),
            2)
      << r.err;
  EXPECT_GT(interrupted, 10) << what;
  EXPECT_GT(shortened, 10) << what;
}

// Where two texts first differ, for a readable failure.
std::string first_difference(const std::string& got, const std::string& expected) {
  size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) +
         " (expected " + std::to_string(expected.size()) + "): \"" + got.substr(i, 40) +
         "\" for \"" + expected.substr(i, 40) + "\"";
}

TEST(FaultInjection, NumberedLinesWrittenToAPipeOrAFileArriveWhole) {
  const std::string expected = numbered_lines();
  int seed = 1;
  for (const char* mode : {"print", "bufwrite"}) {
    nolm_test::RunResult piped = run_faulted({mode, std::to_string(kLines)}, seed++);
    ASSERT_TRUE(piped.exited() && piped.exit_code() == 0)
        << mode << ": " << piped.describe() << piped.err;
    EXPECT_TRUE(piped.out == expected)
        << mode << " to a pipe: " << first_difference(piped.out, expected);
    expect_faults(piped, std::string(mode) + " to a pipe");

    const std::string file = scratch_file(mode);
    nolm_test::RunResult to_file = run_faulted({mode, std::to_string(kLines), file}, seed++);
    ASSERT_TRUE(to_file.exited() && to_file.exit_code() == 0)
        << mode << ": " << to_file.describe() << to_file.err;
    const std::string written = read_file(file);
    unlink(file.c_str());
    EXPECT_TRUE(written == expected)
        << mode << " to a file: " << first_difference(written, expected);
    expect_faults(to_file, std::string(mode) + " to a file");
  }
}

TEST(FaultInjection, NumberedLinesReadFromAPipeOrAFileArriveWhole) {
  const std::string lines = numbered_lines();
  const std::string report = "read " + std::to_string(kLines) + " lines\n";
  nolm_test::RunResult piped = run_faulted({"read", std::to_string(kLines)}, 11, lines);
  ASSERT_TRUE(piped.exited()) << piped.describe();
  EXPECT_EQ(piped.exit_code(), 0) << piped.err;
  EXPECT_EQ(piped.out, report);
  expect_faults(piped, "read from a pipe");

  const std::string file = scratch_file("read");
  {
    std::ofstream out(file, std::ios::binary);
    out << lines;
  }
  nolm_test::RunResult from_file = run_faulted({"read", std::to_string(kLines), file}, 12);
  unlink(file.c_str());
  ASSERT_TRUE(from_file.exited()) << from_file.describe();
  EXPECT_EQ(from_file.exit_code(), 0) << from_file.err;
  EXPECT_EQ(from_file.out, report);
  expect_faults(from_file, "read from a file");
}

// The injector does inject: plain read calls on the faulted descriptor see
// interruptions and short counts.
TEST(FaultInjection, TheInjectorInterruptsAndShortensCalls) {
  nolm_test::RunResult r = run_faulted({"raw", "200"}, 5, std::string(4096 * 200, 'x'));
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  long interrupted = -1, short_reads = -1, bytes = -1;
  ASSERT_EQ(sscanf(r.out.c_str(), "interrupted %ld short %ld bytes %ld", &interrupted, &short_reads,
                   &bytes),
            3)
      << r.out;
  EXPECT_GT(interrupted, 10) << r.out;
  EXPECT_GT(short_reads, 10) << r.out;
  EXPECT_EQ(bytes, 4096 * 200) << r.out;  // still nothing lost
}

}  // namespace
