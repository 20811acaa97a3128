// Paths: the component parser from both ends, the operations built on it,
// equality and ordering (with a differential check against a plain
// component-by-component comparison), the text forms and the errors.
#include "std/src/path.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "lang/prelude.h"
#include "std/src/env.h"
#include "support/no_unwind.h"
#include "support/panic_message.h"
#include "support/string_writer.h"

namespace {

using nolm::Ordering;
using nolm::Str;
using nolm::std::ffi::OsStr;
using nolm::std::path::Component;
using nolm::std::path::Components;
using nolm::std::path::Path;
using nolm::std::path::PathBuf;

// Copies by pointer and length, with no search for a terminator, so bytes that are not valid UTF-8
// reach the comparison unchanged. The two overloads below go through this one, so a Path and a
// PathBuf are compared as raw text, not by component equality, which would hide a stray slash.
std::string s(OsStr o) {
  return std::string(reinterpret_cast<const char*>(o.as_bytes().ptr), o.len());
}
std::string s(Path p) {
  return s(p.as_os_str());
}
std::string s(const PathBuf& p) {
  return s(p.as_os_str());
}
// Built straight from the string's own buffer, with no copy made here, so keep the string alive
// for as long as the result is used.
Path P(const std::string& text) {
  return Path(Str(text.data(), text.size()));
}
OsStr O(const std::string& text) {
  return OsStr(Str(text.data(), text.size()));
}
Path P(const char* text) {
  return Path(Str::from_cstr(text));
}
OsStr O(const char* text) {
  return OsStr(Str::from_cstr(text));
}
// The marker keeps an absent answer apart from an empty one: the parent of "a" is present but
// empty, while "/" has no parent at all.
std::string opt(nolm::Option<OsStr> o) {
  return o.is_some() ? s(*o) : "<none>";
}
std::string opt(nolm::Option<Path> o) {
  return o.is_some() ? s(*o) : "<none>";
}

// A component as text: "/" "." ".." or the name, with kinds marked.
std::string name(const Component& c) {
  // The angle brackets expose a wrong classification: a ".." parsed as an ordinary name would come
  // out as "..", not as "<parent>".
  switch (c.kind()) {
    case Component::Kind::RootDir:
      return "<root>";
    case Component::Kind::CurDir:
      return "<cur>";
    case Component::Kind::ParentDir:
      return "<parent>";
    default:
      return s(c.as_os_str());
  }
}
std::vector<std::string> forward(Path p) {
  std::vector<std::string> out;
  for (Component c : p.components()) out.push_back(name(c));
  return out;
}
// Drains the iterator from its end, so the result runs from last to first and callers must reverse
// one side before comparing it with forward().
std::vector<std::string> backward(Path p) {
  std::vector<std::string> out;
  Components it = p.components();
  for (auto c = it.next_back(); c.is_some(); c = it.next_back()) out.push_back(name(*c));
  return out;
}

using V = std::vector<std::string>;

// A "." counts only as the very first component: "./a/./b/.." keeps the first and drops the
// second, and "/./a" drops it because the root comes before it. Repeated and trailing separators
// yield nothing, and ".a" is a plain name.
TEST(PathComponents, FromTheFrontAndFromTheBack) {
  struct Case {
    const char* path;
    V components;
  } cases[] = {
      {"/usr//./lib/", {"<root>", "usr", "lib"}},
      {"./a/./b/..", {"<cur>", "a", "b", "<parent>"}},
      {".", {"<cur>"}},
      {"", {}},
      {"/", {"<root>"}},
      {"//", {"<root>"}},
      {"a/./b", {"a", "b"}},
      {"a/.", {"a"}},
      {"./", {"<cur>"}},
      {".a/b", {".a", "b"}},
      {"../x", {"<parent>", "x"}},
      {"/./a", {"<root>", "a"}},
      {"a//b///", {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forward(P(c.path)), c.components) << c.path;
    V reversed(c.components.rbegin(), c.components.rend());
    EXPECT_EQ(backward(P(c.path)), reversed) << c.path;
  }
}

// The trailing slash is gone before any step is taken, while the "//." in the middle stays as long
// as components remain on both sides of it. Taking "lib" from the back also removes the separators
// and the dot before it, which leaves "usr".
TEST(PathComponents, AsPathDropsWhatTheNextStepsWouldSkip) {
  Components it = Path("/usr//./lib/").components();
  EXPECT_EQ(s(it.as_path()), "/usr//./lib");
  it.next();
  EXPECT_EQ(s(it.as_path()), "usr//./lib");
  it.next_back();
  EXPECT_EQ(s(it.as_path()), "usr");
  // The leading "./" stays because it is a component still to be yielded; only the final slash
  // goes.
  Components rel = Path("./a/b/").components();
  EXPECT_EQ(s(rel.as_path()), "./a/b");
}

// Both ends draw on the same four components: root, "c", "a", "b". After the fourth, each end must
// report none.
TEST(PathComponents, BothEndsMeetWithoutYieldingTwice) {
  Components it = Path("/a/b/c").components();
  EXPECT_EQ(name(*it.next()), "<root>");
  EXPECT_EQ(name(*it.next_back()), "c");
  EXPECT_EQ(name(*it.next()), "a");
  EXPECT_EQ(name(*it.next_back()), "b");
  EXPECT_TRUE(it.next().is_none());
  EXPECT_TRUE(it.next_back().is_none());
}

// The stem ends at the last dot and the prefix at the first, but a dot that opens the name does
// not split it: "foo.tar.gz" gives "foo.tar" and "foo", ".bashrc" stays whole, and "..x" splits at
// its second dot into "." and "x". "a." has an empty extension, not a missing one. A final ".." is
// no file name, yet the path still has a parent.
TEST(PathQueries, ParentFileNameStemPrefixExtension) {
  struct Case {
    const char* path;
    const char *parent, *file_name, *stem, *prefix, *ext;
  } cases[] = {
      {"/", "<none>", "<none>", "<none>", "<none>", "<none>"},
      {"", "<none>", "<none>", "<none>", "<none>", "<none>"},
      {"a", "", "a", "a", "a", "<none>"},
      {"/a", "/", "a", "a", "a", "<none>"},
      {"a/b/", "a", "b", "b", "b", "<none>"},
      {"a/b/.", "a", "b", "b", "b", "<none>"},
      {"a/b//", "a", "b", "b", "b", "<none>"},
      {"foo/..", "foo", "<none>", "<none>", "<none>", "<none>"},
      {"..", "", "<none>", "<none>", "<none>", "<none>"},
      {".", "", "<none>", "<none>", "<none>", "<none>"},
      {".bashrc", "", ".bashrc", ".bashrc", ".bashrc", "<none>"},
      {"a.", "", "a.", "a", "a", ""},
      {"foo.tar.gz", "", "foo.tar.gz", "foo.tar", "foo", "gz"},
      {"x/.a.b", "x", ".a.b", ".a", ".a", "b"},
      {"..x", "", "..x", ".", ".", "x"},
  };
  for (const Case& c : cases) {
    Path p = P(c.path);
    EXPECT_EQ(opt(p.parent()), c.parent) << c.path;
    EXPECT_EQ(opt(p.file_name()), c.file_name) << c.path;
    EXPECT_EQ(opt(p.file_stem()), c.stem) << c.path;
    EXPECT_EQ(opt(p.file_prefix()), c.prefix) << c.path;
    EXPECT_EQ(opt(p.extension()), c.ext) << c.path;
  }
}

// Matching goes by whole components, not bytes: "/us" is no prefix of "/usr", while "/usr//lib/"
// matches despite its extra separators. The root counts as a component, so "usr" does not match
// either.
TEST(PathQueries, PrefixAndSuffixRuns) {
  Path p("/usr/lib/x.so");
  EXPECT_TRUE(p.starts_with("/usr"));
  EXPECT_TRUE(p.starts_with("/usr//lib/"));
  EXPECT_FALSE(p.starts_with("/us"));
  EXPECT_FALSE(p.starts_with("usr"));
  EXPECT_TRUE(p.ends_with("lib/x.so"));
  EXPECT_FALSE(p.ends_with("b/x.so"));
  // The suffix has more components than the path, so the match fails once "a" is used up.
  EXPECT_FALSE(Path("a").ends_with("x/a/"));
  EXPECT_EQ(s(p.strip_prefix("/usr").value()), "lib/x.so");
  // Stripping a path from itself succeeds with an empty path; it is not an error.
  EXPECT_EQ(s(p.strip_prefix(p).value()), "");
  EXPECT_EQ(s(Path("./a/b").strip_prefix(".").value()), "a/b");
  auto err = p.strip_prefix("/lib");
  ASSERT_TRUE(err.is_err());
  EXPECT_EQ(NOLM_TEST_FORMAT("{} {:?}", err.error(), err.error()),
            "prefix not found StripPrefixError(())");
}

// An absolute path replaces the base. Otherwise one separator is added if the base is not empty
// and does not already end in one, so pushing "" onto "a" gives "a/".
TEST(PathBufEdits, PushPopAndFileName) {
  struct Push {
    const char *base, *pushed, *result;
  } pushes[] = {
      {"a/b", "/etc", "/etc"}, {"a/", "c", "a/c"}, {"a", "c", "a/c"},
      {"", "c", "c"},          {"a", "", "a/"},    {"/", "x", "/x"},
  };
  for (const Push& c : pushes) {
    PathBuf b = PathBuf::from(P(c.base));
    b.push(P(c.pushed));
    EXPECT_EQ(s(b), c.result) << c.base << " + " << c.pushed;
    EXPECT_EQ(s(P(c.base).join(P(c.pushed))), c.result);
  }
  PathBuf a = PathBuf::from(Path("/a"));
  // Popping "/a" leaves the root. The root has no parent, so the next pop answers false and must
  // leave the buffer as it was.
  EXPECT_TRUE(a.pop());
  EXPECT_EQ(s(a), "/");
  EXPECT_FALSE(a.pop());
  EXPECT_EQ(s(a), "/");
  PathBuf rel = PathBuf::from(Path("x/y//"));
  EXPECT_TRUE(rel.pop());
  EXPECT_EQ(s(rel), "x");

  EXPECT_EQ(s(Path("a/b.txt").with_file_name("c")), "a/c");
  // A final ".." is not a file name, so there is nothing to replace and the new name is appended.
  EXPECT_EQ(s(Path("a/..").with_file_name("c")), "a/../c");
  EXPECT_EQ(s(Path("/").with_file_name("c")), "/c");
}

// Setting replaces what follows the last dot, while adding keeps it: "a.tar.gz" with "zip" becomes
// "a.tar.zip" or "a.tar.gz.zip". An empty extension removes the old one when set and changes
// nothing when added. Text after the file name, such as "/" or "/.", is dropped. Without a file
// name both answer false and leave the path alone.
TEST(PathBufEdits, ExtensionSetters) {
  struct Case {
    const char *path, *ext;
    bool set_answer;
    const char* set;
    bool add_answer;
    const char* add;
  } cases[] = {
      {"a.txt", "", true, "a", true, "a.txt"},
      {"dir/", "txt", true, "dir.txt", true, "dir.txt"},
      {"a.tar.gz", "zip", true, "a.tar.zip", true, "a.tar.gz.zip"},
      {"a", "b", true, "a.b", true, "a.b"},
      {".bashrc", "bak", true, ".bashrc.bak", true, ".bashrc.bak"},
      {"x/..", "b", false, "x/..", false, "x/.."},
      {"/", "b", false, "/", false, "/"},
      {"", "b", false, "", false, ""},
      {"a.b/.", "c", true, "a.c", true, "a.b.c"},
      {"..x", "y", true, "..y", true, "..x.y"},
  };
  for (const Case& c : cases) {
    PathBuf set = PathBuf::from(P(c.path));
    EXPECT_EQ(set.set_extension(O(c.ext)), c.set_answer) << c.path;
    EXPECT_EQ(s(set), c.set) << c.path;
    EXPECT_EQ(s(P(c.path).with_extension(O(c.ext))), c.set) << c.path;
    PathBuf add = PathBuf::from(P(c.path));
    EXPECT_EQ(add.add_extension(O(c.ext)), c.add_answer) << c.path;
    EXPECT_EQ(s(add), c.add) << c.path;
  }
  // The copy is made once, at the final size.
  PathBuf w = Path("dir/name.txt").with_extension("longer");
  EXPECT_EQ(s(w), "dir/name.longer");
  // The result is 15 bytes against 12 in the source, so a buffer sized for the source and grown
  // later could show up here as spare capacity.
  EXPECT_EQ(w.capacity(), w.len());
}

TEST(PathBufEditsDeathTest, ASeparatorInAnExtensionPanicsAtItsFixedLocation) {
  PathBuf p = PathBuf::from(Path("a.txt"));
  EXPECT_EQ(nolm_test::panic_message([&] { p.set_extension("x/y"); }),
            "extension cannot contain path separators: \"x/y\"");
  EXPECT_EQ(nolm_test::panic_message([&] { p.add_extension("/"); }),
            "extension cannot contain path separators: \"/\"");
  // The check comes before the file-name check.
  EXPECT_TRUE(nolm_test::panic_message([] { PathBuf::from(Path("/")).set_extension("a/"); }));
  // The abort would end the test program, so EXPECT_EXIT runs the call in a child process and
  // matches what that child writes to stderr.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)Path("a").with_extension("b/c"); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/std/src/path:360:13:\nextension cannot contain path "
              "separators: \"b/c\"\n");
}

// Turning the separator on adds one only where none exists, so "a///" stays as it is, and an empty
// path stays empty, since a lone "/" would make it the root. Turning it off strips the whole run,
// except that a path made only of separators is kept, even "//".
TEST(PathBufEdits, TrailingSeparators) {
  struct Case {
    const char *path, *pushed, *popped;
  } cases[] = {
      {"a", "a/", "a"},   {"a/", "a/", "a"}, {"a///", "a///", "a"}, {"/", "/", "/"},
      {"//", "//", "//"}, {"", "", ""},      {"/a/", "/a/", "/a"},  {"./", "./", "."},
  };
  for (const Case& c : cases) {
    PathBuf on = PathBuf::from(P(c.path));
    on.set_trailing_sep(true);
    EXPECT_EQ(s(on), c.pushed) << c.path;
    PathBuf off = PathBuf::from(P(c.path));
    off.set_trailing_sep(false);
    EXPECT_EQ(s(off), c.popped) << c.path;
  }
}

// Each ".." cancels the name before it and is an error when no name is left: in "a/../.." the
// first removes "a" and the second fails. A leading "." survives, so "./a/.." gives "." where
// "a/.." gives "", but it cannot be cancelled, so "./.." fails.
TEST(PathNormalize, LexicalNormalisation) {
  struct Case {
    const char *path, *result;  // null: NormalizeError
  } cases[] = {
      {"a/../b", "b"},      {"/a/../..", nullptr}, {"./a/..", "."},       {"", ""},
      {"..", nullptr},      {"a/./b/", "a/b"},     {"/a/b/../c", "/a/c"}, {"a/..", ""},
      {"a/../..", nullptr}, {"/..", nullptr},      {"./..", nullptr},
  };
  for (const Case& c : cases) {
    auto r = P(c.path).normalize_lexically();
    if (c.result == nullptr) {
      ASSERT_TRUE(r.is_err()) << c.path;
    } else {
      ASSERT_TRUE(r.is_ok()) << c.path;
      EXPECT_EQ(s(r.value()), c.result) << c.path;
    }
  }
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", nolm::std::path::NormalizeError{}),
            "parent reference `..` points outside of base directory");
}

// Unlike the normalisation above, ".." is kept here and so is a trailing slash; only "." and
// repeated separators go. Exactly two leading slashes are preserved, as POSIX allows them a
// meaning of their own, while three collapse to one.
TEST(PathAbsolute, AgainstTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here(cwd);
  struct Case {
    const char* path;
    std::string result;
  } cases[] = {
      {"//x/y", "//x/y"},
      {"///x", "/x"},
      {"/a/./b/../c/", "/a/b/../c/"},
      {"/", "/"},
      {"a/b", here + "/a/b"},
      {"./a/", here + "/a/"},
      {".", here},
      {"x/../", here + "/x/../"},
  };
  for (const Case& c : cases) {
    auto r = nolm::std::path::absolute(P(c.path));
    ASSERT_TRUE(r.is_ok()) << c.path;
    EXPECT_EQ(s(r.value()), c.result) << c.path;
  }
}

TEST(PathCompare, EqualityAndOrdering) {
  // Every spelling is compared with every other in both directions, and with itself.
  const char* const equal[] = {"a/b", "a//b", "a/./b", "a/b/", "a/./b/", "a/b/."};
  for (const char* x : equal)
    for (const char* y : equal) EXPECT_TRUE(P(x) == P(y)) << x << " == " << y;
  // A leading "." is a component, so it makes the paths differ, unlike the inner dots above.
  EXPECT_FALSE(Path("a/b") == Path("./a/b"));
  EXPECT_FALSE(Path("/a") == Path("a"));
  EXPECT_TRUE(Path("a/b") < Path("a/c"));
  EXPECT_TRUE(Path("a") < Path("a/b"));
  EXPECT_TRUE(Path("a/b") < Path("a.b"));  // the component a < a.b, though '/' > '.'
  EXPECT_TRUE(Path("/z") < Path("a"));     // RootDir before Normal
  // The kind decides before the text does: CurDir sorts before ParentDir, although "z" comes after
  // "a".
  EXPECT_TRUE(Path("./z") < Path("../a"));
  EXPECT_TRUE(Path("..") < Path("a"));
  EXPECT_EQ(cmp(Path("a//b"), Path("a/b/")), Ordering::Equal);
  EXPECT_EQ(cmp(Path("x/ab"), Path("x/a")), Ordering::Greater);
}

// Components compared one by one, written here without the byte fast
// paths.
Ordering reference_cmp(Path a, Path b) {
  // Walks both paths in step and lets the first difference decide; a path that runs out first is
  // the lesser. For "a/b" against "a.b" the first pair is "a" and "a.b", so the answer is Less and
  // "b" is never reached.
  Components x = a.components(), y = b.components();
  for (;;) {
    auto cx = x.next();
    auto cy = y.next();
    if (cx.is_none()) return cy.is_none() ? Ordering::Equal : Ordering::Less;
    if (cy.is_none()) return Ordering::Greater;
    // Relies on the declared order of the kinds, so reordering that enum changes the expected
    // results.
    if (cx->kind() != cy->kind())
      return cx->kind() < cy->kind() ? Ordering::Less : Ordering::Greater;
    // std::string compares chars as unsigned bytes, so 0x80 and above sort after ASCII.
    const std::string nx = s(cx->as_os_str()), ny = s(cy->as_os_str());
    if (nx != ny) return nx < ny ? Ordering::Less : Ordering::Greater;
  }
}

TEST(PathCompare, FastPathsAgreeWithComponentComparisonOnRandomPaths) {
  static const char* const pieces[] = {"a", "b", ".", "..", "/"};
  // The fixed seed repeats the same paths on each run, so a failure can be reproduced.
  std::mt19937 rng(14);
  auto random_path = [&] {
    std::string p;
    // Up to six pieces are joined with nothing between them, so the empty path, runs of slashes
    // and names such as "a." or "..." can all occur. The tiny alphabet makes equal pairs frequent.
    const int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) p += pieces[rng() % 5];
    return p;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string x = random_path(), y = random_path();
    const Ordering expected = reference_cmp(P(x), P(y));
    ASSERT_EQ(cmp(P(x), P(y)), expected) << "'" << x << "' vs '" << y << "'";
    ASSERT_EQ(P(x) == P(y), expected == Ordering::Equal) << "'" << x << "' vs '" << y << "'";

    // Reversed forward iteration is backward iteration, and consuming both
    // ends alternately yields the same sequence.
    V f = forward(P(x));
    V b = backward(P(x));
    std::reverse(b.begin(), b.end());
    ASSERT_EQ(f, b) << "'" << x << "'";
    Components it = P(x).components();
    V front, back;
    // Odd rounds start at the front and even ones at the back, so either end gets to take the last
    // remaining component.
    bool from_front = (round & 1) != 0;
    for (;;) {
      auto c = from_front ? it.next() : it.next_back();
      if (c.is_none()) break;
      (from_front ? front : back).push_back(name(*c));
      from_front = !from_front;
    }
    // The back half was gathered last to first, so it is appended in reverse: "a/b/c" started from
    // the front gives front a, b and back c.
    front.insert(front.end(), back.rbegin(), back.rend());
    ASSERT_EQ(front, f) << "'" << x << "'";
  }
}

TEST(PathText, DisplayAndDebugForms) {
  // 0x80 is a continuation byte with no lead byte, so it is invalid UTF-8. Display shows U+FFFD in
  // its place, while Debug escapes the byte itself. The width of 6 then applies to the closing "o"
  // alone, giving five spaces.
  const nolm::u8 bad[] = {'a', '/', 0x66, 0x6F, 0x80, 0x6F};
  const Path p(OsStr::from_bytes(nolm::Slice<const nolm::u8>(bad, sizeof bad)));
  // Only the final valid run is padded.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>6}]", p.display()), "[a/fo\xEF\xBF\xBD     o]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", p), "\"a/fo\\x80o\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>5}]", Path("ab").display()), "[   ab]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:3}]", Path("").display()), "[   ]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", PathBuf::from(Path("a\"b"))), "\"a\\\"b\"");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Path("/a/./b/..").components()),
            "Components([RootDir, Normal(\"a\"), Normal(\"b\"), ParentDir])");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Path("./x").iter()), "Iter([\".\", \"x\"])");
  // Debug prints what is left to yield, so the "a" already taken is missing.
  Components partly = Path("a/b").components();
  partly.next();
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", partly), "Components([Normal(\"b\")])");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", Component::cur_dir()), "CurDir");
}

}  // namespace
