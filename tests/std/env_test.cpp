// The environment, the arguments and the process's directories, checked
// against the C library and the kernel's own files where they can judge.
#include "std/src/env.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lang/prelude.h"
#include "std/src/sys/args/unix.h"
#include "std/src/sys/fs/unix.h"
#include "support/process.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::Str;
using nolm::u8;
using nolm::std::ffi::OsStr;
using nolm::std::ffi::OsString;
using nolm::std::path::Path;
using nolm::std::path::PathBuf;
namespace env = nolm::std::env;

// Copies by pointer and length, so zero bytes and bytes that are not UTF-8 survive the comparison.
std::string s(OsStr o) {
  return std::string(reinterpret_cast<const char*>(o.as_bytes().ptr), o.len());
}
std::string s(const PathBuf& p) {
  return s(p.as_os_str());
}
// Wraps the bytes of text without a terminator, so embedded zero bytes are kept. The result points
// into text, which must outlive it.
OsStr O(const std::string& text) {
  return OsStr(Str(text.data(), text.size()));
}

TEST(EnvVar, ReadsSetsAndRemovesThroughTheCLibrary) {
  ASSERT_TRUE(env::set_var("NOLM_ENV_TEST", "one=two").is_ok());
  EXPECT_STREQ(::getenv("NOLM_ENV_TEST"), "one=two");
  EXPECT_EQ(s(*env::var_os("NOLM_ENV_TEST")), "one=two");
  EXPECT_EQ(env::var("NOLM_ENV_TEST").value(), Str("one=two"));
  ::setenv("NOLM_ENV_TEST", "", 1);
  // An empty value is still a present variable; only after the removal below does the lookup give
  // none.
  EXPECT_EQ(s(*env::var_os("NOLM_ENV_TEST")), "");
  ASSERT_TRUE(env::remove_var("NOLM_ENV_TEST").is_ok());
  EXPECT_EQ(::getenv("NOLM_ENV_TEST"), nullptr);
  EXPECT_TRUE(env::var_os("NOLM_ENV_TEST").is_none());
  auto missing = env::var("NOLM_ENV_TEST");
  ASSERT_TRUE(missing.is_err());
  EXPECT_TRUE(missing.error().is_not_present());
  EXPECT_EQ(NOLM_TEST_FORMAT("{} / {:?}", missing.error(), missing.error()),
            "environment variable not found / NotPresent");
}

TEST(EnvVar, NonUnicodeValuesAndZeroBytes) {
  // 0xFF occurs nowhere in valid UTF-8, so var must refuse the value, and its error must carry
  // both original bytes.
  const u8 value[] = {'x', 0xFF};
  ASSERT_TRUE(env::set_var("NOLM_ENV_BAD", OsStr::from_bytes(Slice<const u8>(value, 2))).is_ok());
  auto r = env::var("NOLM_ENV_BAD");
  ASSERT_TRUE(r.is_err());
  ASSERT_TRUE(r.error().is_not_unicode());
  EXPECT_EQ(s(r.error().value()), "x\xFF");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", r.error()),
            "environment variable was not valid unicode: \"x\\xFF\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", r.error()), "NotUnicode(\"x\\xFF\")");
  ASSERT_TRUE(env::remove_var("NOLM_ENV_BAD").is_ok());

  // The length is explicit because the constructor from a C string would stop at the zero byte: 12
  // characters, the zero and "x" make 14.
  const std::string with_nul("NOLM_ENV_BAD\0x", 14);
  // A lookup has no error to return, so such a name is just not found, while setting or removing
  // it reports the failure.
  EXPECT_TRUE(env::var_os(O(with_nul)).is_none());
  auto set = env::set_var(O(with_nul), "v");
  ASSERT_TRUE(set.is_err());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", set.error()), "file name contained an unexpected NUL byte");
  EXPECT_TRUE(env::set_var("A", O(std::string("v\0", 2))).is_err());
  EXPECT_TRUE(env::remove_var(O(with_nul)).is_err());
  // The C library's refusal (a name with "=") is its error number.
  auto refused = env::set_var("A=B", "v");
  ASSERT_TRUE(refused.is_err());
  // POSIX setenv fails with EINVAL when the name contains "=".
  EXPECT_EQ(refused.error().raw_os_error(), nolm::Option<nolm::i32>(EINVAL));
}

TEST(EnvVars, SnapshotOfAHandMadeEnvironment) {
  nolm_test::RunOptions options;
  options.clear_env = true;
  options.args = {"vars"};
  // Four of the eight entries survive. The search for "=" starts at the second byte, so "=X=1" has
  // the name "=X" and the lone "=" has no separator; entries without one are dropped. A later "="
  // belongs to the value, as in "v=w".
  options.env = {"=X=1", "A=", "noequals", "", "B", "LONG_VARIABLE_NAME_X=v=w", "=", "C=\xFF"};
  auto r = nolm_test::run_fixture("env_probe", options);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  EXPECT_EQ(r.out,
            "VarsOs { inner: [(\"=X\", \"1\"), (\"A\", \"\"), (\"LONG_VARIABLE_NAME_X\", "
            "\"v=w\"), (\"C\", \"\\xFF\")] }\n");
}

TEST(EnvVars, SnapshotMatchesEnviron) {
  // Guarantees at least one entry, so the comparison cannot pass on two empty lists.
  ASSERT_TRUE(env::set_var("NOLM_ENV_SNAPSHOT", "yes").is_ok());
  std::vector<std::string> expected;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // Starting at index 1 applies the rule of the hand-made case: a leading "=" belongs to the
    // name.
    const size_t eq = entry.find('=', 1);
    if (entry.size() > 1 && eq != std::string::npos) expected.push_back(entry);
  }
  std::vector<std::string> got;
  env::Vars vars = env::vars();
  for (auto v = vars.next(); v.is_some(); v = vars.next()) {
    got.push_back(std::string(v->first.as_str().ptr, v->first.len()) + "=" +
                  std::string(v->second.as_str().ptr, v->second.len()));
  }
  // Comparing vectors also checks that the entries come in the order of environ.
  EXPECT_EQ(got, expected);
}

TEST(EnvArgs, NothingCapturedIsEmpty) {
  namespace imp = nolm::std::sys::args::unix::imp;
  // The captured pointer is global to the process, so it is put back right after the call; the
  // next test reads the real arguments through env::args().
  const char* const* saved = imp::ARGV.load();
  imp::ARGV.store(nullptr);
  env::ArgsOs a = env::args_os();
  imp::ARGV.store(saved);
  EXPECT_TRUE(a.is_empty());
  EXPECT_TRUE(a.next().is_none());
}

TEST(EnvArgs, TextFormsAndTheirPanics) {
  nolm_test::RunOptions ok;
  ok.args = {"args", "é", ""};
  auto r = nolm_test::run_fixture("env_probe", ok);
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  // The program path comes first, then one line for each argument; the empty last argument is the
  // second of the two final newlines.
  EXPECT_EQ(r.out, nolm_test::fixture_path("env_probe") + "\nargs\né\n\n");

  struct Case {
    const char* mode;
    const char* location;
  } cases[] = {{"args", "library/std/src/env:871:51"}, {"args_back", "library/std/src/env:907:56"}};
  // Both modes get an argument that is not UTF-8. The panic is looked for in a child process,
  // which must exit with 101, and the expected location tells the two modes apart.
  for (const Case& c : cases) {
    nolm_test::RunOptions bad;
    bad.args = {c.mode, "\xFF"};
    auto b = nolm_test::run_fixture("env_probe", bad);
    EXPECT_TRUE(b.exited() && b.exit_code() == 101) << b.describe();
    EXPECT_NE(b.err.find(std::string("panicked at ") + c.location +
                         ":\ncalled `Result::unwrap()` on an `Err` value: \"\\xFF\""),
              std::string::npos)
        << b.err;
  }
  env::Args text = env::args();
  // Only the start is compared, since the path of the test program follows it.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", text).rfind("Args { inner: [\"", 0), 0u);
}

TEST(EnvDirs, CurrentDirBeyondTheFirstBuffer) {
  char start[PATH_MAX];
  ASSERT_NE(::getcwd(start, sizeof start), nullptr);
  char base[] = "/tmp/nolm_env_cwd_XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  ASSERT_EQ(::chdir(base), 0);
  // Twelve levels of 60 characters and a slash add 732 bytes to the 24 of the base, about 756 in
  // all, which passes the 512 checked below.
  const std::string part(60, 'd');
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(::mkdir(part.c_str(), 0700), 0);
    // Each step is relative to the directory entered by the one before, so no long path is ever
    // passed in.
    ASSERT_TRUE(env::set_current_dir(Path(Str(part.data(), part.size()))).is_ok());
  }
  char deep[PATH_MAX];
  ASSERT_NE(::getcwd(deep, sizeof deep), nullptr);
  ASSERT_GT(strlen(deep), 512u);
  auto cwd = env::current_dir();
  ASSERT_TRUE(cwd.is_ok());
  EXPECT_EQ(s(cwd.value()), deep);
  // The returned path must not keep the spare room of the buffer it was read into.
  EXPECT_EQ(cwd.value().capacity(), cwd.value().len());
  // Works from the innermost directory outwards, because rmdir removes only empty directories.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(part.c_str()), 0);
  }
  // The current directory belongs to the whole process, so it is restored for later tests before
  // the base is removed.
  ASSERT_EQ(::chdir(start), 0);
  ASSERT_EQ(::rmdir(base), 0);
  auto missing = env::set_current_dir("/nonexistent/nolm");
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().kind(), nolm::std::io::ErrorKind::NotFound);
}

TEST(EnvDirs, CurrentExeAndReadlink) {
  auto r = nolm_test::run_fixture("env_probe", {.args = {"exe"}});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  char real[PATH_MAX];
  // The fixture path is resolved first, so symbolic links in it do not make the comparison fail.
  ASSERT_NE(::realpath(nolm_test::fixture_path("env_probe").c_str(), real), nullptr);
  EXPECT_EQ(r.out, std::string(real) + "\n");

  // A link target longer than the first 256-byte buffer.
  const std::string target = "/tmp/" + std::string(300, 't') + "/" + std::string(200, 'u');
  // The process id keeps test programs running at the same time from using the same link name.
  const std::string link = "/tmp/nolm_env_link_" + std::to_string(::getpid());
  // symlink stores the target as plain text, so these 5 + 300 + 1 + 200 = 506 bytes need not name
  // an existing file.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto t = nolm::std::sys::fs::unix::readlink(Path(Str(link.data(), link.size())));
  ::unlink(link.c_str());
  // The link is already deleted here, so a failing check leaves nothing behind in /tmp.
  ASSERT_TRUE(t.is_ok());
  EXPECT_EQ(s(t.value()), target);
  EXPECT_EQ(t.value().capacity(), target.size());
  auto none = nolm::std::sys::fs::unix::readlink("/nonexistent/nolm");
  ASSERT_TRUE(none.is_err());
  EXPECT_EQ(none.error().kind(), nolm::std::io::ErrorKind::NotFound);
}

TEST(EnvDirs, HomeDirFallsBackToThePasswordDatabase) {
  ::setenv("HOME", "/home/from-env", 1);
  EXPECT_EQ(s(*env::home_dir()), "/home/from-env");
  const struct passwd* pw = ::getpwuid(::getuid());
  ::setenv("HOME", "", 1);
  // An empty HOME must count as an unset one, so both lookups are held to the same expectation.
  auto empty = env::home_dir();
  ::unsetenv("HOME");
  auto unset = env::home_dir();
  // A user id may have no entry in the password database; then there is nothing to fall back to.
  if (pw == nullptr) {
    EXPECT_TRUE(empty.is_none());
    EXPECT_TRUE(unset.is_none());
  } else {
    ASSERT_TRUE(empty.is_some());
    EXPECT_EQ(s(*empty), pw->pw_dir);
    ASSERT_TRUE(unset.is_some());
    EXPECT_EQ(s(*unset), pw->pw_dir);
  }
}

TEST(EnvDirs, TempDir) {
  ::unsetenv("TMPDIR");
  EXPECT_EQ(s(env::temp_dir()), "/tmp");
  ::setenv("TMPDIR", "", 1);
  // Unlike HOME, an empty TMPDIR is returned as it is; "/tmp" stands in only when the variable is
  // unset.
  EXPECT_EQ(s(env::temp_dir()), "");
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(s(env::temp_dir()), "/var/tmp");
  ::unsetenv("TMPDIR");
}

TEST(EnvPaths, SplitAndJoin) {
  // Each ":" ends a piece and empty pieces are kept, so a list with n separators gives n + 1
  // pieces: "a::b:" has three and gives four, and the empty list gives one empty piece.
  struct Case {
    const char* list;
    std::vector<std::string> pieces;
  } cases[] = {{"a::b:", {"a", "", "b", ""}},
               {"", {""}},
               {"/bin:/usr/bin", {"/bin", "/usr/bin"}},
               {":", {"", ""}}};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    env::SplitPaths it = env::split_paths(OsStr(Str::from_cstr(c.list)));
    for (auto p = it.next(); p.is_some(); p = it.next()) got.push_back(s(*p));
    EXPECT_EQ(got, c.pieces) << c.list;
    // Asking again after the end must still give none.
    EXPECT_TRUE(it.next().is_none());
  }
  const Path parts[] = {"/bin", "", "x y"};
  auto joined = env::join_paths(Slice<const Path>(parts, 3));
  ASSERT_TRUE(joined.is_ok());
  // The empty path stays as nothing between two separators, so splitting the result would give the
  // three parts back.
  EXPECT_EQ(s(joined.value()), "/bin::x y");
  // Joined as it stands, "a:b" would split into two paths later, so it must be refused.
  const Path bad[] = {"/bin", "a:b"};
  auto err = env::join_paths(Slice<const Path>(bad, 2));
  ASSERT_TRUE(err.is_err());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", err.error()), "path segment contains separator `:`");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", env::split_paths("a")), "SplitPaths { .. }");
}

// Writers set their own variable to one of two long values while readers
// read every variable: each read sees a whole value or none.
TEST(EnvConcurrency, SetAndReadFromSeveralThreadsNeverTear) {
  constexpr int kWriters = 3, kReaders = 3, kRounds = 2000;
  // The values differ in both letter and length, so a mixed or cut-off read equals neither of
  // them.
  const std::string a(200, 'a'), b(300, 'b');
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the thread runs; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, w] {
      const std::string name = "NOLM_ENV_RACE_" + std::to_string(w);
      for (int i = 0; i < kRounds; ++i) {
        (void)env::set_var(O(name), O(i % 2 ? a : b));
        // Removing the variable in every seventh round lets readers meet a missing name too, which
        // does not count as torn.
        if (i % 7 == 0) (void)env::remove_var(O(name));
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "NOLM_ENV_RACE_" + std::to_string(i % kWriters);
        auto v = env::var_os(O(name));
        if (v.is_some() && !(s(*v) == a || s(*v) == b)) ++torn;
        // Now and then a reader walks the whole environment while it changes; the result is
        // dropped, as only the walk matters.
        if (i % 100 == 0) (void)env::vars_os();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
