// The panic entry points of the core layer: each one's exact message and
// location, checked in a child process through its report on descriptor 2.
#include "core/src/panicking.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core/src/option.h"
#include "core/src/result.h"
#include "core/src/fmt/builtins.h"
#include "core/src/fmt/num.h"
#include "core/src/slice/slice.h"
#include "lang/format_args.h"
#include "support/no_unwind.h"

namespace {

using namespace nolm::core::panicking;
using nolm::Location;
using nolm::Str;
using nolm::u128;

// The text matched literally by a POSIX extended regular expression.
std::string regex_escape(const std::string& text) {
  // A backslash goes before each character with a special meaning, so parentheses, braces and dots
  // in a message match themselves. For example, "a.b" becomes "a\.b".
  std::string out;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// A report of `message` at any location.
std::string report_of(const std::string& message) {
  // The location part cannot cross a line end, so the message must begin on the line after the
  // header. The final newline rejects a message that continues with more text on the same line.
  return "panicked at [^\n]*:\n" + regex_escape(message) + "\n";
}

// `call` is a plain function pointer, so the lambdas in the tables cannot capture anything and
// must create their operands themselves.
struct Case {
  const char* name;
  void (*call)();
  const char* message;
};

template <size_t N>
void expect_panic_messages(const Case (&cases)[N]) {
  // EXPECT_EXIT runs the call in a child process, so a panic ends that child alone and the loop
  // continues with the next row. The name is added because the line number of a failure is the
  // same for the whole table.
  for (const Case& c : cases) {
    EXPECT_EXIT(nolm_test::without_unwinding(c.call), testing::KilledBySignal(SIGABRT),
                report_of(c.message))
        << c.name;
  }
}

TEST(PanickingDeathTest, EntryPointsReportTheirMessages) {
  // panic_bounds_check takes the index first and the length second, while its message names the
  // length first. In the wide enum value the shift by 100 bits is 25 hex digits, so "fedcba" is
  // followed by 22 zeros and "abc", showing that the upper half of the u128 is printed too.
  static const Case cases[] = {
      {"panic", [] { panic("a plain message"); }, "a plain message"},
      {"panic_fmt", [] { panic_fmt(NOLM_FORMAT_ARGS("x = {}, y = {:?}", 5, Str("s"))); },
       "x = 5, y = \"s\""},
      {"const_panic_fmt", [] { const_panic_fmt(NOLM_FORMAT_ARGS("const {}", 1)); }, "const 1"},
      {"panic_nounwind_fmt", [] { panic_nounwind_fmt(NOLM_FORMAT_ARGS("n{}", 2), true); }, "n2"},
      {"panic_cannot_unwind", [] { panic_cannot_unwind(); },
       "panic in a function that cannot unwind"},
      {"panic_in_cleanup", [] { panic_in_cleanup(); }, "panic in a destructor during cleanup"},
      {"panic_bounds_check", [] { panic_bounds_check(7, 3); },
       "index out of bounds: the len is 3 but the index is 7"},
      {"panic_null_pointer_dereference", [] { panic_null_pointer_dereference(); },
       "null pointer dereference occurred"},
      {"panic_invalid_enum_construction zero", [] { panic_invalid_enum_construction(0); },
       "trying to construct an enum from an invalid value 0x0"},
      {"panic_invalid_enum_construction wide",
       [] { panic_invalid_enum_construction((u128{0xfedcba} << 100) | 0xabc); },
       "trying to construct an enum from an invalid value "
       "0xfedcba0000000000000000000000abc"},
      {"panic_misaligned_pointer_dereference",
       [] { panic_misaligned_pointer_dereference(8, 0x7ffd1003); },
       "misaligned pointer dereference: address must be a multiple of 0x8 but is 0x7ffd1003"},
  };
  expect_panic_messages(cases);
}

TEST(PanickingDeathTest, NonUnwindingTextPanicsReportTheLibrarySource) {
  // These two entry points report a position in the library's own source instead of the caller's.
  // The pattern leaves line and column open, so edits to that source do not break the test.
  EXPECT_EXIT(nolm_test::without_unwinding([] { panic_nounwind("no unwinding"); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/core/src/panicking:[0-9]+:[0-9]+:\nno unwinding\n");
  EXPECT_EXIT(nolm_test::without_unwinding([] { panic_nounwind_nobacktrace("quiet"); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at library/core/src/panicking:[0-9]+:[0-9]+:\nquiet\n");
}

TEST(PanickingDeathTest, TrackedEntryPointsReportTheCallersLocation) {
  // The constant refers to the next line, where the call stands, so nothing may come between the
  // two.
  static constexpr unsigned kLine = __LINE__ + 1;
  static void (*const call)() = [] { panic_bounds_check(1, 0); };
  // The file name is escaped because the dots in __FILE__ would otherwise match other characters
  // too.
  EXPECT_EXIT(nolm_test::without_unwinding(call), testing::KilledBySignal(SIGABRT),
              "panicked at " + regex_escape(__FILE__) + ":" + std::to_string(kLine) +
                  ":[0-9]+:\nindex out of bounds");
  // An explicit location is used as given.
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                // The location does not have to exist: file, line and column appear in the report
                // exactly as passed here.
                panic("here", Location{"dir/file.x", 41, 7});
              }),
              testing::KilledBySignal(SIGABRT), "panicked at dir/file\\.x:41:7:\nhere\n");
}

TEST(PanickingDeathTest, PanicConstTexts) {
  using namespace nolm::core::panicking::panic_const;
  // Overflow and zero divisors have separate entry points, since a division can fail in both ways:
  // the smallest integer divided by -1 overflows, while a divisor of 0 has no result. The texts
  // for resumed functions differ by how the function ended: completion, panic or async drop.
  static const Case cases[] = {
      {"add", [] { panic_const_add_overflow(); }, "attempt to add with overflow"},
      {"sub", [] { panic_const_sub_overflow(); }, "attempt to subtract with overflow"},
      {"mul", [] { panic_const_mul_overflow(); }, "attempt to multiply with overflow"},
      {"div", [] { panic_const_div_overflow(); }, "attempt to divide with overflow"},
      {"rem", [] { panic_const_rem_overflow(); },
       "attempt to calculate the remainder with overflow"},
      {"neg", [] { panic_const_neg_overflow(); }, "attempt to negate with overflow"},
      {"shl", [] { panic_const_shl_overflow(); }, "attempt to shift left with overflow"},
      {"shr", [] { panic_const_shr_overflow(); }, "attempt to shift right with overflow"},
      {"div0", [] { panic_const_div_by_zero(); }, "attempt to divide by zero"},
      {"rem0", [] { panic_const_rem_by_zero(); },
       "attempt to calculate the remainder with a divisor of zero"},
      {"coroutine", [] { panic_const_coroutine_resumed(); }, "coroutine resumed after completion"},
      {"coroutine panic", [] { panic_const_coroutine_resumed_panic(); },
       "coroutine resumed after panicking"},
      {"coroutine drop", [] { panic_const_coroutine_resumed_drop(); },
       "coroutine resumed after async drop"},
      {"async fn", [] { panic_const_async_fn_resumed(); }, "`async fn` resumed after completion"},
      {"async fn panic", [] { panic_const_async_fn_resumed_panic(); },
       "`async fn` resumed after panicking"},
      {"async fn drop", [] { panic_const_async_fn_resumed_drop(); },
       "`async fn` resumed after async drop"},
      {"async gen", [] { panic_const_async_gen_fn_resumed(); },
       "`async gen fn` resumed after completion"},
      {"async gen panic", [] { panic_const_async_gen_fn_resumed_panic(); },
       "`async gen fn` resumed after panicking"},
      {"async gen drop", [] { panic_const_async_gen_fn_resumed_drop(); },
       "`async gen fn` resumed after async drop"},
      {"gen none", [] { panic_const_gen_fn_none(); },
       "`gen fn` should just keep returning `None` after completion"},
      {"gen none panic", [] { panic_const_gen_fn_none_panic(); },
       "`gen fn` should just keep returning `None` after panicking"},
      {"gen none drop", [] { panic_const_gen_fn_none_drop(); },
       "`gen fn` resumed after async drop"},
  };
  expect_panic_messages(cases);
}

// assert_failed_inner receives each operand as an address plus a function that formats it. The
// type named in the thunk must match the object behind the pointer, since the call itself carries
// no other type information.
TEST(PanickingDeathTest, AssertionMessages) {
  static const Case cases[] = {
      {"eq",
       [] {
         // With a null message pointer the headline ends at "failed". The label " right" has a
         // leading space so that its colon lines up with the one after "  left".
         int l = 1, r = 2;
         assert_failed_inner(
             AssertKind::Eq, &l, &nolm::core::fmt::thunk<nolm::core::fmt::Debug, int>, &r,
             &nolm::core::fmt::thunk<nolm::core::fmt::Debug, int>, nullptr, Location::caller());
       },
       "assertion `left == right` failed\n  left: 1\n right: 2"},
      {"ne with message",
       [] {
         Str l = "a", r = "a";
         // A message adds ": " and its text to the headline. The arguments object is a temporary,
         // which lives until the end of the full expression and so covers the whole call.
         assert_failed_inner(
             AssertKind::Ne, &l, &nolm::core::fmt::thunk<nolm::core::fmt::Debug, Str>, &r,
             &nolm::core::fmt::thunk<nolm::core::fmt::Debug, Str>,
             &NOLM_FORMAT_ARGS("values {} and {} agree", 3, 'c').get(), Location::caller());
       },
       "assertion `left != right` failed: values 3 and c agree\n  left: \"a\"\n right: \"a\""},
      {"matches",
       [] {
         int l = -4;
         // For a match the right side is the source text of the pattern, not a value. Its own type
         // keeps it unquoted in the report, whereas the Str on the left in the next row gets
         // quotes.
         assert_matches_failed::Pattern p{"1 | 2"};
         assert_failed_inner(
             AssertKind::Match, &l, &nolm::core::fmt::thunk<nolm::core::fmt::Debug, int>, &p,
             &nolm::core::fmt::thunk<nolm::core::fmt::Debug, assert_matches_failed::Pattern>,
             nullptr, Location::caller());
       },
       "assertion `left matches right` failed\n  left: -4\n right: 1 | 2"},
      {"matches with message",
       [] {
         Str l = "x";
         assert_matches_failed::Pattern p{"Some(\"y\")"};
         assert_failed_inner(
             AssertKind::Match, &l, &nolm::core::fmt::thunk<nolm::core::fmt::Debug, Str>, &p,
             &nolm::core::fmt::thunk<nolm::core::fmt::Debug, assert_matches_failed::Pattern>,
             &NOLM_FORMAT_ARGS("no {}", "match").get(), Location::caller());
       },
       "assertion `left matches right` failed: no match\n  left: \"x\"\n right: Some(\"y\")"},
      {"assert_eq macro", [] { NOLM_ASSERT_EQ(2 + 2, 5); },
       "assertion `left == right` failed\n  left: 4\n right: 5"},
      {"assert_ne macro with message", [] { NOLM_ASSERT_NE(7, 7, "seven is {}", "seven"); },
       "assertion `left != right` failed: seven is seven\n  left: 7\n right: 7"},
  };
  expect_panic_messages(cases);
}

// The slice rows pin the order in which slice_index_fail(start, end, len) tests its arguments. A
// start beyond the length comes first: (5, 9, 4) and (6, 2, 4) both blame the start. Then an end
// beyond the length is reported, as for (1, 9, 4), and last a start after the end, as for (3, 2,
// 4).
TEST(PanickingDeathTest, ContractFailures) {
  // len_mismatch_fail takes the destination length first, though its message names the source
  // first. Code points are padded to at least four hex digits, so 0xE9 prints as U+00E9 while
  // 0x1F600 keeps five. The text given to expect() is not a format string: its "{}" comes out
  // unchanged.
  static const Case cases[] = {
      {"start beyond length", [] { nolm::core::slice::index::slice_index_fail(5, 9, 4); },
       "range start index 5 out of range for slice of length 4"},
      {"start beyond length before start > end",
       [] { nolm::core::slice::index::slice_index_fail(6, 2, 4); },
       "range start index 6 out of range for slice of length 4"},
      {"end beyond length", [] { nolm::core::slice::index::slice_index_fail(1, 9, 4); },
       "range end index 9 out of range for slice of length 4"},
      {"start after end", [] { nolm::core::slice::index::slice_index_fail(3, 2, 4); },
       "slice index starts at 3 but ends at 2"},
      {"len_mismatch_fail", [] { nolm::core::slice::len_mismatch_fail(3, 5); },
       "copy_from_slice: source slice length (5) does not match destination slice length (3)"},
      {"already borrowed", [] { nolm::core::cell::panic_already_borrowed(); },
       "RefCell already borrowed"},
      {"already mutably borrowed", [] { nolm::core::cell::panic_already_mutably_borrowed(); },
       "RefCell already mutably borrowed"},
      {"encode_utf8 astral",
       [] { nolm::core::char_::methods::encode_utf8_raw_fail(0x1F600, 4, 2); },
       "encode_utf8: need 4 bytes to encode U+1F600 but buffer has just 2"},
      {"encode_utf8 padded", [] { nolm::core::char_::methods::encode_utf8_raw_fail(0xE9, 2, 0); },
       "encode_utf8: need 2 bytes to encode U+00E9 but buffer has just 0"},
      {"encode_utf16", [] { nolm::core::char_::methods::encode_utf16_raw_fail(0x10FFFF, 2, 1); },
       "encode_utf16: need 2 bytes to encode U+10FFFF but buffer has just 1"},
      {"option unwrap", [] { nolm::core::option::unwrap_failed(Location::caller()); },
       "called `Option::unwrap()` on a `None` value"},
      {"option expect", [] { (void)nolm::Option<int>().expect("wanted {} braces"); },
       "wanted {} braces"},
      {"result unwrap", [] { (void)nolm::Result<int, Str>(nolm::Err(Str("bad\tinput"))).unwrap(); },
       "called `Result::unwrap()` on an `Err` value: \"bad\\tinput\""},
      {"result expect", [] { (void)nolm::Result<int, int>(nolm::Err(-3)).expect("opening"); },
       "opening: -3"},
  };
  expect_panic_messages(cases);
}

TEST(PanickingDeathTest, SliceIndexingGoesThroughTheFailureFunctions) {
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                // Index 3 equals the length and is the smallest index out of range, so a bounds
                // test written with > instead of >= would miss it.
                int data[3] = {1, 2, 3};
                (void)nolm::Slice<int>(data)[3];
              }),
              testing::KilledBySignal(SIGABRT),
              report_of("index out of bounds: the len is 3 but the index is 3"));
  EXPECT_EXIT(nolm_test::without_unwinding([] {
                // Both 2 and 1 lie within the length 3, so the order of the two is the only fault
                // left to report.
                int data[3] = {1, 2, 3};
                (void)nolm::Slice<int>(data).subslice(2, 1);
              }),
              testing::KilledBySignal(SIGABRT), report_of("slice index starts at 2 but ends at 1"));
}

// An in-memory writer for the formatting checks below.
struct TextSink {
  std::string text;
  nolm::core::fmt::Result write_str(Str s) {
    // The size is passed explicitly because a Str is described by pointer and length, so the copy
    // does not depend on a terminator.
    text.append(s.data(), s.size());
    return nolm::core::fmt::ok();
  }
};

// A formatting error is recorded as a test failure, but the text written up to that point is still
// returned, so the caller's comparison shows how far it got.
std::string render(const nolm::core::fmt::Arguments& args) {
  TextSink sink;
  EXPECT_TRUE(nolm::core::fmt::write(nolm::core::fmt::as_write(sink), args).is_ok());
  return sink.text;
}

TEST(LocationDisplay, WritesFileLineAndColumnIgnoringPadding) {
  Location loc{"src/main.nl", 12, 5};
  EXPECT_EQ(render(NOLM_FORMAT_ARGS("{}", loc)), "src/main.nl:12:5");
  // The width of 30 asks for padding on the left, yet the brackets close directly around the text:
  // a location ignores the width.
  EXPECT_EQ(render(NOLM_FORMAT_ARGS("[{:>30}]", loc)), "[src/main.nl:12:5]");
  // The line number is the largest 32-bit unsigned value, which would print as -1 if it were
  // treated as signed.
  Location big{"", 4294967295u, 0};
  EXPECT_EQ(render(NOLM_FORMAT_ARGS("{}", big)), ":4294967295:0");
}

TEST(LocationDebug, IsAStructWithTheFileEscaped) {
  // The quote inside the file name must appear escaped, as for a string in Debug form, while line
  // and column are plain numbers.
  Location loc{"src/ma\"in", 12, 5};
  EXPECT_EQ(render(NOLM_FORMAT_ARGS("{:?}", loc)),
            "Location { file: \"src/ma\\\"in\", line: 12, col: 5 }");
}

TEST(PatternDebug, WritesTheSourceTextWithoutQuotes) {
  // The quotes inside the pattern stay unescaped and none are added around it, unlike the Debug
  // form of a Str with the same text.
  assert_matches_failed::Pattern p{"Some(\"a\") | None"};
  EXPECT_EQ(render(NOLM_FORMAT_ARGS("{:?}", p)), "Some(\"a\") | None");
}

}  // namespace
