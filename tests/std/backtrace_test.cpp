// Backtraces in panic reports and `Backtrace` values, through the fixture
// program backtrace_report (see its header for the scenarios).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using nolm_test::RunOptions;
using nolm_test::RunResult;

// Runs the fixture with `scenario` from the directory `cwd`, with the
// environment changes given.
RunResult run_report(const std::string& scenario, const std::string& cwd,
                     std::vector<std::string> env, std::vector<std::string> unset = {}) {
  RunOptions opts;
  opts.args = {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", cwd,
               nolm_test::fixture_path("backtrace_report"), scenario};
  opts.env = std::move(env);
  opts.unset_env = std::move(unset);
  opts.unset_env.push_back("NOLM_LIB_BACKTRACE");
  return nolm_test::run_program("/bin/sh", opts);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The frame lines ("   N: ...") of a report, with their numbers.
std::vector<std::pair<int, std::string>> frames_of(const std::string& text) {
  static const std::regex frame(R"(^ *(\d+): (.*)$)");
  std::vector<std::pair<int, std::string>> out;
  for (const std::string& l : lines_of(text)) {
    std::smatch m;
    if (std::regex_match(l, m, frame)) out.emplace_back(std::stoi(m[1]), m[2]);
  }
  return out;
}

// The index of the first frame whose text contains `name`, or -1.
int find_frame(const std::vector<std::pair<int, std::string>>& frames, const std::string& name) {
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].second.find(name) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

const std::string NOTE =
    "note: Some details are omitted, run with `NOLM_BACKTRACE=full` for a verbose backtrace.\n";

}  // namespace

TEST(BacktraceReport, ShortFormShowsTheProgramBetweenTheMarkers) {
  RunResult r = run_report("panic", NOLM_SOURCE_DIR, {"NOLM_BACKTRACE=1"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 101) << r.describe() << r.err;
  const std::string& err = r.err;
  ASSERT_NE(err.find("boom\nstack backtrace:\n   0: "), std::string::npos) << err;
  EXPECT_EQ(err.substr(err.size() - NOTE.size()), NOTE);

  auto frames = frames_of(err);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].first, static_cast<int>(i));
  // Nothing of the hook and the frames up to the end marker; nothing below
  // the begin marker around main.
  for (const char* hidden :
       {"default_hook", "panic_with_hook", "__nolm_end_short_backtrace", "trace_raw",
        "__nolm_begin_short_backtrace", "lang_start_internal", "__libc_start_main"}) {
    EXPECT_EQ(find_frame(frames, hidden), -1) << hidden << " in\n" << err;
  }
  for (const auto& [n, name] : frames) EXPECT_NE(name, "main") << err;
  // The program's frames in call order, the inlined one with a line of its
  // own.
  int panics = find_frame(frames, "fixture_panics");
  int inlined = find_frame(frames, "fixture_inlined");
  int middle = find_frame(frames, "fixture_middle");
  int outer = find_frame(frames, "fixture_outer");
  ASSERT_GE(panics, 0) << err;
  EXPECT_EQ(inlined, panics + 1) << err;
  EXPECT_EQ(middle, inlined + 1) << err;
  EXPECT_EQ(outer, middle + 1) << err;
  // Files under the current directory are shortened; no address column.
  EXPECT_NE(err.find("\n             at ./tests/programs/backtrace_report.cpp:"), std::string::npos)
      << err;
  EXPECT_EQ(err.find(" - "), std::string::npos);
  EXPECT_EQ(err.find("[... omitted"), std::string::npos) << "the first hidden run is not announced";
}

TEST(BacktraceReport, FullFormPrintsEveryFrameWithItsAddressAndNoNote) {
  RunResult r = run_report("panic", NOLM_SOURCE_DIR, {"NOLM_BACKTRACE=full"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 101) << r.describe() << r.err;
  auto frames = frames_of(r.err);
  static const std::regex with_address(R"(^ *0x[0-9a-f]+ - .*$)");
  for (const auto& [n, text] : frames) EXPECT_TRUE(std::regex_match(text, with_address)) << text;
  for (const char* shown :
       {"default_hook", "__nolm_end_short_backtrace", "fixture_panics", "fixture_outer",
        "__nolm_begin_short_backtrace", "lang_start_internal"}) {
    EXPECT_GE(find_frame(frames, shown), 0) << shown << " missing from\n" << r.err;
  }
  EXPECT_EQ(r.err.find("note: Some details"), std::string::npos);
  // Never shortened, and indented past the address column.
  const std::string at = std::string(18 + 13, ' ') + "at " + NOLM_SOURCE_DIR + "/tests/programs/";
  EXPECT_NE(r.err.find("\n" + at), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("at ./tests/"), std::string::npos);
}

TEST(BacktraceReport, AnnouncesAHiddenRunOnlyWhenPrintingResumes) {
  struct Case {
    const char* scenario;
    const char* line;
  };
  for (const Case& c :
       {Case{"omitted", R"(^      \[\.\.\. omitted ([2-9]|\d\d+) frames \.\.\.\]$)"},
        Case{"omitted-1", R"(^      \[\.\.\. omitted 1 frame \.\.\.\]$)"}}) {
    SCOPED_TRACE(c.scenario);
    RunResult r = run_report(c.scenario, NOLM_SOURCE_DIR, {"NOLM_BACKTRACE=1"});
    ASSERT_TRUE(r.exited() && r.exit_code() == 101) << r.describe();
    std::vector<std::string> lines = lines_of(r.err);
    int count = 0;
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("[... omitted") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.line))) << lines[i];
        ++count;
        at = i;
      }
    }
    ASSERT_EQ(count, 1) << r.err;
    // The hidden run sits between the panicking frames and the frame that
    // entered the end marker, which follows it.
    EXPECT_LT(r.err.find("fixture_panics"), r.err.find("[... omitted"));
    ASSERT_LT(at + 1, lines.size());
    EXPECT_NE(lines[at + 1].find(c.scenario == std::string("omitted") ? "fixture_marked"
                                                                      : "fixture_lone_marked"),
              std::string::npos)
        << r.err;
    // The hidden functions themselves (their lambdas above the begin
    // marker may show, depending on inlining).
    static const std::regex hidden(R"((^|::)fixture_(lone_)?hidden(\(\))?$)");
    for (const auto& [n, name] : frames_of(r.err)) {
      EXPECT_FALSE(std::regex_search(name, hidden)) << name;
    }
  }
}

TEST(BacktraceReport, PathsOutsideTheCurrentDirectoryStayAbsolute) {
  // A fresh directory, which cannot hold the sources wherever the checkout
  // is (a fixed one such as /tmp may be the checkout's own parent).
  char dir[] = "/tmp/nolm-backtrace-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  RunResult r = run_report("panic", dir, {"NOLM_BACKTRACE=1"});
  rmdir(dir);
  ASSERT_TRUE(r.exited() && r.exit_code() == 101) << r.describe();
  EXPECT_NE(r.err.find(std::string("             at ") + NOLM_SOURCE_DIR +
                       "/tests/programs/backtrace_report.cpp:"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("at ./tests/"), std::string::npos);
}

TEST(BacktraceCapture, TheEnvironmentDecidesWhetherCaptureRecords) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> unset;
    bool enabled;
  };
  const Case cases[] = {
      {{}, {"NOLM_BACKTRACE"}, false},
      {{"NOLM_BACKTRACE=1"}, {}, true},
      {{"NOLM_BACKTRACE=0"}, {}, false},
      {{"NOLM_BACKTRACE=full"}, {}, true},
      {{"NOLM_LIB_BACKTRACE=0", "NOLM_BACKTRACE=1"}, {}, false},
      {{"NOLM_LIB_BACKTRACE=1"}, {"NOLM_BACKTRACE"}, true},
      {{"NOLM_LIB_BACKTRACE="}, {"NOLM_BACKTRACE"}, true},
      // A value that is not text counts as unset, at either level.
      {{"NOLM_LIB_BACKTRACE=\xff", "NOLM_BACKTRACE=1"}, {}, true},
      {{"NOLM_LIB_BACKTRACE=\xff"}, {"NOLM_BACKTRACE"}, false},
      {{"NOLM_BACKTRACE=\xff"}, {}, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& e : c.env) label += e + " ";
    SCOPED_TRACE(label);
    RunOptions opts;
    opts.args = {"capture"};
    opts.env = c.env;
    opts.unset_env = c.unset;
    bool lib_set = false;
    for (const auto& e : c.env) lib_set = lib_set || e.rfind("NOLM_LIB_BACKTRACE=", 0) == 0;
    if (!lib_set) opts.unset_env.push_back("NOLM_LIB_BACKTRACE");
    RunResult r = nolm_test::run_fixture("backtrace_report", opts);
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
    if (c.enabled) {
      EXPECT_EQ(r.out.substr(0, 9), "status 2\n") << r.out;
    } else {
      EXPECT_EQ(r.out, "status 1\ndisplay disabled backtrace\ndebug <disabled>\n");
    }
  }
}

TEST(BacktraceCapture, ACapturedBacktraceStartsAtTheCaller) {
  RunResult r = run_report("capture", NOLM_SOURCE_DIR, {"NOLM_BACKTRACE=1"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  // Names are the debugging information's: qualified or not by compiler.
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex(R"(^status 2\ndisplay    0: (\(anonymous namespace\)::)?fixture_capture(\(\))?\n)"
                 R"(             at \./tests/programs/backtrace_report\.cpp:)")))
      << r.out;
  // No header, no trimming at the markers, no note.
  EXPECT_EQ(r.out.find("stack backtrace"), std::string::npos);
  EXPECT_EQ(r.out.find("note:"), std::string::npos);
  EXPECT_NE(r.out.find(": __nolm_begin_short_backtrace\n"), std::string::npos);
  EXPECT_NE(r.out.find(": main\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex(
          R"(\ndebug Backtrace \[\{ fn: "(\(anonymous namespace\)::)?fixture_capture(\(\))?", )"
          R"(file: "\./tests/programs/backtrace_report\.cpp", line: \d+ \}, )"
          R"(\{ fn: "(\(anonymous namespace\)::)?run(\(\))?")")))
      << r.out;
  // A frame without a file has only its name.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\{ fn: "_start" \}\]\n$)"))) << r.out;
}

TEST(BacktraceCapture, AlternateDisplayShowsEveryFrameWithItsAddress) {
  RunResult r = run_report("force", NOLM_SOURCE_DIR, {}, {"NOLM_BACKTRACE"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  size_t full = r.out.find("full ");
  ASSERT_NE(full, std::string::npos);
  std::string short_form = r.out.substr(0, full);
  std::string full_form = r.out.substr(full);
  EXPECT_TRUE(std::regex_search(
      short_form, std::regex(R"(^   0: (\(anonymous namespace\)::)?fixture_force(\(\))?\n)")))
      << short_form;
  auto frames = frames_of(full_form.substr(5));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].first, 0);
  int force = find_frame(frames, "Backtrace::force_capture()");
  int caller = find_frame(frames, "fixture_force");
  ASSERT_GE(force, 0) << full_form;
  EXPECT_EQ(caller, force + 1);
  EXPECT_NE(full_form.find(" - "), std::string::npos);
}
