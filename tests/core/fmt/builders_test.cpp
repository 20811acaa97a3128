// The debug builders: compact and pretty forms, nesting through the
// indenting adapter, options reaching every leaf, the ".." forms, the
// one-call shorthands, the map's misuse panics, and a failed write turning
// every later call into a no-op.
#include "core/src/fmt/builders.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

using nolm::i32;
using nolm::Slice;
using nolm::Str;
using nolm::usize;
using nolm_test::FailingWriter;
using nolm_test::StringWriter;
namespace fmt = nolm::core::fmt;

namespace {

struct Point {
  i32 x;
  i32 y;
};
struct Line {
  Point start;
  Point end;
};
// Written as it is, line feeds included: a value whose Debug spans lines.
struct Raw {
  Str text;
};
// Like Raw, one write_char per character.
struct RawChars {
  Str text;
};

}  // namespace

template <>
struct nolm::core::fmt::Debug<Point> {
  // The fields are formatted through the same f, so the caller's width, flags and pretty form
  // reach x and y without being named here.
  static Result fmt(const Point& p, Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
  }
};
template <>
struct nolm::core::fmt::Debug<Line> {
  // Using the one-call shorthand here means that the nesting tests cover it together with the
  // chained calls of Point.
  static Result fmt(const Line& l, Formatter& f) {
    return f.debug_struct_field2_finish("Line", "start", l.start, "end", l.end);
  }
};
template <>
struct nolm::core::fmt::Debug<Raw> {
  static Result fmt(const Raw& r, Formatter& f) { return f.write_str(r.text); }
};
template <>
struct nolm::core::fmt::Debug<RawChars> {
  // The cast to unsigned char keeps a byte above 0x7F from turning into a negative value where
  // char is signed. Each byte becomes one character, so the text has to be ASCII to come out as
  // written. The loop must stop at the first error because the failed-write test counts the calls.
  static Result fmt(const RawChars& r, Formatter& f) {
    for (char c : r.text) NOLM_TRY(f.write_char(static_cast<unsigned char>(c)));
    return ok();
  }
};

namespace {

constexpr fmt::FormattingOptions kCompact{fmt::flags::DEFAULT, 0, 0};
// This differs from kCompact by ALT_FORM alone, so a difference between the two outputs of one
// body comes from the pretty form.
constexpr fmt::FormattingOptions kPretty{fmt::flags::DEFAULT | fmt::flags::ALT_FORM, 0, 0};

// Runs `body` on a formatter over a string writer; "<error>" on failure.
template <class F>
std::string run(fmt::FormattingOptions options, F&& body) {
  // Each run has a writer of its own, so one body can be run under several options and each output
  // compared as a whole.
  StringWriter w;
  fmt::Formatter f(fmt::as_write(w), options);
  fmt::Result r = body(f);
  // Text written before a failure is dropped, so a partial output cannot pass for a finished one.
  return r.is_ok() ? w.out : "<error>";
}

TEST(DebugStruct, CompactAndPrettyForms) {
  Point p{1, 2};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", p), "Point { x: 1, y: 2 }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", p), "Point {\n    x: 1,\n    y: 2,\n}");
  // A field whose value is a format record prints the record's text as it
  // is (no quotes): the way to show a placeholder such as "<locked>".
  auto placeholder = [](fmt::Formatter& f) {
    return f.debug_struct("Mutex").field("data", NOLM_FORMAT_ARGS("<locked>")).finish();
  };
  EXPECT_EQ(run(kCompact, placeholder), "Mutex { data: <locked> }");
  // Without fields: the bare name in both forms.
  auto bare = [](fmt::Formatter& f) { return f.debug_struct("Point").finish(); };
  EXPECT_EQ(run(kCompact, bare), "Point");
  EXPECT_EQ(run(kPretty, bare), "Point");
}

TEST(DebugTuple, CompactAndPrettyForms) {
  struct Case {
    Str name;
    usize fields;
    const char* compact;
    const char* pretty;
  };
  // A single field without a name gets a comma in the compact form, "(5,)", which sets it apart
  // from a value in parentheses; "Some(5)" needs none. The pretty form ends each field with a
  // comma in either case. With no fields there are no parentheses either, so an empty name gives
  // empty text.
  const Case cases[] = {
      {"", 1, "(5,)", "(\n    5,\n)"},
      {"", 2, "(5, 6)", "(\n    5,\n    6,\n)"},
      {"Some", 1, "Some(5)", "Some(\n    5,\n)"},
      {"Pair", 2, "Pair(5, 6)", "Pair(\n    5,\n    6,\n)"},
      {"Unit", 0, "Unit", "Unit"},
      {"", 0, "", ""},
  };
  for (const Case& c : cases) {
    auto body = [&](fmt::Formatter& f) {
      // The builder needs a name here because the number of fields varies by row. The loop adds 5,
      // then 6, and finish must be called on that same builder.
      fmt::DebugTuple t = f.debug_tuple(c.name);
      for (usize i = 0; i < c.fields; ++i) t.field(static_cast<i32>(5 + i));
      return t.finish();
    };
    EXPECT_EQ(run(kCompact, body), c.compact) << c.fields << " fields";
    EXPECT_EQ(run(kPretty, body), c.pretty) << c.fields << " fields";
  }
}

TEST(DebugListSetMap, CompactAndPrettyForms) {
  const i32 items[] = {1, 2};
  auto list = [&](fmt::Formatter& f) { return f.debug_list().entries(items).finish(); };
  auto set = [&](fmt::Formatter& f) { return f.debug_set().entry(1).entry(2).finish(); };
  // The two ways of adding an entry are mixed on purpose: entry(1, 2) and key(3).value(4) must
  // leave the map in the same state, so that the separator before 3 comes out right.
  auto map = [&](fmt::Formatter& f) { return f.debug_map().entry(1, 2).key(3).value(4).finish(); };
  EXPECT_EQ(run(kCompact, list), "[1, 2]");
  EXPECT_EQ(run(kPretty, list), "[\n    1,\n    2,\n]");
  EXPECT_EQ(run(kCompact, set), "{1, 2}");
  EXPECT_EQ(run(kPretty, set), "{\n    1,\n    2,\n}");
  EXPECT_EQ(run(kCompact, map), "{1: 2, 3: 4}");
  EXPECT_EQ(run(kPretty, map), "{\n    1: 2,\n    3: 4,\n}");

  auto empty_list = [](fmt::Formatter& f) { return f.debug_list().finish(); };
  auto empty_set = [](fmt::Formatter& f) { return f.debug_set().finish(); };
  auto empty_map = [](fmt::Formatter& f) { return f.debug_map().finish(); };
  // Without entries the pretty form must not break the line, so both options share one expected
  // text.
  for (fmt::FormattingOptions o : {kCompact, kPretty}) {
    EXPECT_EQ(run(o, empty_list), "[]");
    EXPECT_EQ(run(o, empty_set), "{}");
    EXPECT_EQ(run(o, empty_map), "{}");
  }

  // A range of pairs: one entry each.
  std::vector<std::pair<Str, i32>> pairs = {{"a", 1}, {"b", 2}};
  // The first of each pair becomes the key and the second the value. Keys go through Debug like
  // values do, hence the quotes around a and b.
  EXPECT_EQ(run(kCompact, [&](fmt::Formatter& f) { return f.debug_map().entries(pairs).finish(); }),
            "{\"a\": 1, \"b\": 2}");
}

TEST(DebugBuilders, NestedPrettyValuesIndentEightSpaces) {
  Line line{{1, 2}, {3, 4}};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", line),
            "Line { start: Point { x: 1, y: 2 }, end: Point { x: 3, y: 4 } }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", line),
            "Line {\n"
            "    start: Point {\n"
            "        x: 1,\n"
            "        y: 2,\n"
            "    },\n"
            "    end: Point {\n"
            "        x: 3,\n"
            "        y: 4,\n"
            "    },\n"
            "}");

  // Three levels through different builders; a map value that spans lines
  // continues on its key's line.
  Point p{5, 6};
  // The first entry has a short key and a value that spans lines, the second the reverse. In the
  // pretty form each level adds four spaces: the map's entries start at 4, the fields of Line at 8
  // and those of its Points at 12. The key p closes with its brace at 4, and ": 7," follows on
  // that line.
  auto nested = [&](fmt::Formatter& f) {
    return f.debug_map().entry(Str("k"), Line{{1, 2}, {3, 4}}).entry(p, 7).finish();
  };
  EXPECT_EQ(run(kPretty, nested),
            "{\n"
            "    \"k\": Line {\n"
            "        start: Point {\n"
            "            x: 1,\n"
            "            y: 2,\n"
            "        },\n"
            "        end: Point {\n"
            "            x: 3,\n"
            "            y: 4,\n"
            "        },\n"
            "    },\n"
            "    Point {\n"
            "        x: 5,\n"
            "        y: 6,\n"
            "    }: 7,\n"
            "}");
  EXPECT_EQ(run(kCompact, nested),
            "{\"k\": Line { start: Point { x: 1, y: 2 }, end: Point { x: 3, y: 4 } }, "
            "Point { x: 5, y: 6 }: 7}");
}

TEST(DebugBuilders, MultiLineValuesAreIndentedAfterEveryLineFeed) {
  // Written in one piece and one character at a time; a trailing line feed
  // indents the line that follows it, an empty line gets its indentation too.
  for (bool by_char : {false, true}) {
    Str text = "first\nsecond\n\nlast";
    auto body = [&](fmt::Formatter& f) {
      fmt::DebugStruct s = f.debug_struct("S");
      if (by_char)
        s.field("text", RawChars{text});
      else
        s.field("text", Raw{text});
      // The field after the text shows that the builder carries on properly: the comma joins
      // "last" on its line, and n starts a fresh line at four spaces.
      return s.field("n", 1).finish();
    };
    EXPECT_EQ(run(kPretty, body), "S {\n    text: first\n    second\n    \n    last,\n    n: 1,\n}")
        << "by_char " << by_char;
    // The compact form adds no indentation, so the line feeds of the value pass through and the
    // next lines start at column zero.
    EXPECT_EQ(run(kCompact, body), "S { text: first\nsecond\n\nlast, n: 1 }");
  }
  auto ends_in_newline = [](fmt::Formatter& f) {
    // After "a\n" the adapter is at the start of a line, so the comma that ends the entry is
    // indented on a line of its own. The empty entry writes nothing, and again the comma is the
    // first text on its line and brings the indentation.
    return f.debug_list().entry(Raw{"a\n"}).entry(Raw{""}).finish();
  };
  EXPECT_EQ(run(kPretty, ends_in_newline), "[\n    a\n    ,\n    ,\n]");
}

TEST(DebugBuilders, WidthPrecisionAndFlagsReachEveryLeaf) {
  Point p{1, -2};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>4?}", p), "Point { x:    1, y:   -2 }");
  // The # selects the pretty form while 04 pads each number with zeros to four columns. The sign
  // counts towards the width and stays in front, so -2 becomes -002.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#04?}", p), "Point {\n    x: 0001,\n    y: -002,\n}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:+?}", p), "Point { x: +1, y: -2 }");
  // Here # does two jobs: it selects the pretty layout and puts 0x before each hexadecimal leaf.
  // The parentheses around the Point keep the preprocessor from splitting the argument at the
  // comma inside its braces.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#x?}", (Point{255, 16})), "Point {\n    x: 0xff,\n    y: 0x10,\n}");

  // Precision cuts every padded leaf (booleans pad their text).
  const bool flags[] = {true, false};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:.1?}", Slice<const bool>(flags)), "[t, f]");
  // Precision applies before width: "true" is cut to "tr", and the four columns left of six are
  // shared as two stars on each side.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:*^6.2?}", Slice<const bool>(flags)), "[**tr**, **fa**]");

  // A list of integers with width 3 pads each integer, also as map keys and
  // values; the builder's own punctuation is never padded.
  const i32 nums[] = {1, 22, 333};
  EXPECT_EQ(NOLM_TEST_FORMAT("{:3?}", Slice<const i32>(nums)), "[  1,  22, 333]");
  auto map = [](fmt::Formatter& f) { return f.debug_map().entry(1, 2).finish(); };
  // The number 3 goes together with the HAS_WIDTH flag, which marks the width as given; kCompact
  // has neither.
  fmt::FormattingOptions width3{fmt::flags::DEFAULT | fmt::flags::HAS_WIDTH, 3, 0};
  EXPECT_EQ(run(width3, map), "{  1:   2}");
}

TEST(DebugBuilders, NonExhaustiveForms) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. One
    // that captured a variable would not convert.
    fmt::Result (*body)(fmt::Formatter&);
    const char* compact;
    const char* pretty;
  };
  // With nothing before it, the marker stays on the opening line even in the pretty form. After a
  // field or entry it takes its own indented line and, unlike a field, has no comma after it. Only
  // the struct puts spaces inside its braces in the compact form.
  const Case cases[] = {
      {"struct, no fields",
       [](fmt::Formatter& f) { return f.debug_struct("P").finish_non_exhaustive(); }, "P { .. }",
       "P { .. }"},
      {"struct, a field",
       [](fmt::Formatter& f) { return f.debug_struct("P").field("x", 1).finish_non_exhaustive(); },
       "P { x: 1, .. }", "P {\n    x: 1,\n    ..\n}"},
      {"tuple, no fields",
       [](fmt::Formatter& f) { return f.debug_tuple("T").finish_non_exhaustive(); }, "T(..)",
       "T(..)"},
      {"tuple, a field",
       [](fmt::Formatter& f) { return f.debug_tuple("T").field(1).finish_non_exhaustive(); },
       "T(1, ..)", "T(\n    1,\n    ..\n)"},
      {"list, empty", [](fmt::Formatter& f) { return f.debug_list().finish_non_exhaustive(); },
       "[..]", "[..]"},
      {"list, an entry",
       [](fmt::Formatter& f) { return f.debug_list().entry(1).finish_non_exhaustive(); }, "[1, ..]",
       "[\n    1,\n    ..\n]"},
      {"set, empty", [](fmt::Formatter& f) { return f.debug_set().finish_non_exhaustive(); },
       "{..}", "{..}"},
      {"set, an entry",
       [](fmt::Formatter& f) { return f.debug_set().entry(1).finish_non_exhaustive(); }, "{1, ..}",
       "{\n    1,\n    ..\n}"},
      {"map, empty", [](fmt::Formatter& f) { return f.debug_map().finish_non_exhaustive(); },
       "{..}", "{..}"},
      {"map, an entry",
       [](fmt::Formatter& f) { return f.debug_map().entry(1, 2).finish_non_exhaustive(); },
       "{1: 2, ..}", "{\n    1: 2,\n    ..\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(kCompact, c.body), c.compact) << c.what;
    EXPECT_EQ(run(kPretty, c.body), c.pretty) << c.what;
  }
  // Inside a pretty parent the marker is indented with the rest.
  auto nested = [](fmt::Formatter& f) {
    // DebugRef pairs a pointer with a function that formats what it points to. This function
    // ignores its first argument, so a null pointer will do, and the nested list is produced by
    // code alone.
    auto open_list = [](const void*, fmt::Formatter& g) {
      return g.debug_list().entry(1).finish_non_exhaustive();
    };
    return f.debug_tuple("").field(fmt::DebugRef(nullptr, open_list)).finish();
  };
  EXPECT_EQ(run(kPretty, nested), "(\n    [\n        1,\n        ..\n    ],\n)");
}

TEST(DebugBuilders, ShorthandsWriteTheTextOfTheirBuilderCalls) {
  const Str names[] = {"a", "b", "c", "d", "e"};
  const i32 values[] = {1, 2, 3, 4, 5};
  // Each n from 1 to 5 selects the shorthand with that many fields, so all five of each kind are
  // compared with the chained calls.
  for (usize n = 1; n <= 5; ++n) {
    auto chained_struct = [&](fmt::Formatter& f) {
      fmt::DebugStruct s = f.debug_struct("S");
      for (usize i = 0; i < n; ++i) s.field(names[i], values[i]);
      return s.finish();
    };
    auto chained_tuple = [&](fmt::Formatter& f) {
      fmt::DebugTuple t = f.debug_tuple("T");
      for (usize i = 0; i < n; ++i) t.field(values[i]);
      return t.finish();
    };
    auto short_struct = [&](fmt::Formatter& f) {
      // The names written out here must match the names array in order, since the chained version
      // takes its names from there. The default branch is the case of five fields.
      switch (n) {
        case 1:
          return f.debug_struct_field1_finish("S", "a", values[0]);
        case 2:
          return f.debug_struct_field2_finish("S", "a", values[0], "b", values[1]);
        case 3:
          return f.debug_struct_field3_finish("S", "a", values[0], "b", values[1], "c", values[2]);
        case 4:
          return f.debug_struct_field4_finish("S", "a", values[0], "b", values[1], "c", values[2],
                                              "d", values[3]);
        default:
          return f.debug_struct_field5_finish("S", "a", values[0], "b", values[1], "c", values[2],
                                              "d", values[3], "e", values[4]);
      }
    };
    auto short_tuple = [&](fmt::Formatter& f) {
      switch (n) {
        case 1:
          return f.debug_tuple_field1_finish("T", values[0]);
        case 2:
          return f.debug_tuple_field2_finish("T", values[0], values[1]);
        case 3:
          return f.debug_tuple_field3_finish("T", values[0], values[1], values[2]);
        case 4:
          return f.debug_tuple_field4_finish("T", values[0], values[1], values[2], values[3]);
        default:
          return f.debug_tuple_field5_finish("T", values[0], values[1], values[2], values[3],
                                             values[4]);
      }
    };
    auto span_struct = [&](fmt::Formatter& f) {
      // The vector converts the first n integers to DebugRef one by one. It has to stay alive
      // through the call below because the slice is built from its data pointer.
      std::vector<fmt::DebugRef> refs(values, values + n);
      return f.debug_struct_fields_finish("S", Slice<const Str>(names, n),
                                          Slice<const fmt::DebugRef>(refs.data(), n));
    };
    auto span_tuple = [&](fmt::Formatter& f) {
      std::vector<fmt::DebugRef> refs(values, values + n);
      return f.debug_tuple_fields_finish("T", Slice<const fmt::DebugRef>(refs.data(), n));
    };
    for (fmt::FormattingOptions o : {kCompact, kPretty}) {
      // The chained calls set the expected text, computed anew for each option, so the shorthands
      // are held to the builders' output and not to a second table of literals.
      std::string want_struct = run(o, chained_struct);
      std::string want_tuple = run(o, chained_tuple);
      EXPECT_EQ(run(o, short_struct), want_struct) << n;
      EXPECT_EQ(run(o, span_struct), want_struct) << n;
      EXPECT_EQ(run(o, short_tuple), want_tuple) << n;
      EXPECT_EQ(run(o, span_tuple), want_tuple) << n;
    }
  }
  // The comparisons above would also hold if both sides gave the same wrong text, even "<error>".
  // This literal ties one of them to a known output.
  EXPECT_EQ(run(kCompact,
                [&](fmt::Formatter& f) {
                  return f.debug_struct_field3_finish("S", "a", values[0], "b", values[1], "c",
                                                      values[2]);
                }),
            "S { a: 1, b: 2, c: 3 }");
  // Empty spans: the bare names.
  EXPECT_EQ(run(kCompact,
                [](fmt::Formatter& f) {
                  return f.debug_struct_fields_finish("S", Slice<const Str>(),
                                                      Slice<const fmt::DebugRef>());
                }),
            "S");
  EXPECT_EQ(run(kCompact,
                [](fmt::Formatter& f) {
                  return f.debug_tuple_fields_finish("", Slice<const fmt::DebugRef>());
                }),
            "");
}

TEST(DebugBuildersDeathTest, StructSpansOfDifferentLengthsFailTheEqualityAssertion) {
  // Two names meet one value. The lengths are what the assertion reports, names first, which is
  // why the expected message has 2 on the left and 1 on the right.
  auto mismatch = [] {
    const Str names[] = {"a", "b"};
    const i32 one = 1;
    const fmt::DebugRef values[] = {one};
    StringWriter w;
    fmt::Formatter f(fmt::as_write(w));
    (void)f.debug_struct_fields_finish("S", Slice<const Str>(names),
                                       Slice<const fmt::DebugRef>(values));
  };
  // The statement runs in a child process, which must die by SIGABRT, and the pattern is matched
  // against its standard error. Line and column are left open so that edits to this file do not
  // break the test, but the file name must be this one.
  EXPECT_EXIT(nolm_test::without_unwinding(mismatch), testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*builders_test.cpp:[0-9]+:[0-9]+:\n"
              "assertion `left == right` failed\n  left: 2\n right: 1\n");
}

TEST(DebugMapDeathTest, MisuseFailsAtTheCallersLocation) {
  auto two_keys = [] {
    StringWriter w;
    fmt::Formatter f(fmt::as_write(w));
    fmt::DebugMap m = f.debug_map();
    // The second key arrives while the first still waits for its value.
    m.key(1).key(2);
  };
  auto value_first = [] {
    StringWriter w;
    fmt::Formatter f(fmt::as_write(w));
    // The complete entry comes first to show that it leaves no key pending: a value needs a new
    // key of its own even when the map is not empty.
    f.debug_map().entry(1, 2).value(3);
  };
  auto lone_key = [] {
    StringWriter w;
    fmt::Formatter f(fmt::as_write(w), kPretty);
    (void)f.debug_map().key(1).finish();
  };
  auto lone_key_non_exhaustive = [] {
    StringWriter w;
    fmt::Formatter f(fmt::as_write(w));
    (void)f.debug_map().key(1).finish_non_exhaustive();
  };
  const char* at = "panicked at [^\n]*builders_test.cpp:[0-9]+:[0-9]+:\n";
  EXPECT_EXIT(
      nolm_test::without_unwinding(two_keys), testing::KilledBySignal(SIGABRT),
      std::string(at) + "attempted to begin a new map entry without completing the previous one\n");
  EXPECT_EXIT(nolm_test::without_unwinding(value_first), testing::KilledBySignal(SIGABRT),
              std::string(at) + "attempted to format a map value before its key\n");
  EXPECT_EXIT(nolm_test::without_unwinding(lone_key), testing::KilledBySignal(SIGABRT),
              std::string(at) + "attempted to finish a map with a partial entry\n");
  EXPECT_EXIT(nolm_test::without_unwinding(lone_key_non_exhaustive),
              testing::KilledBySignal(SIGABRT),
              std::string(at) + "attempted to finish a map with a partial entry\n");
}

// Every builder, nested and pretty-printed, with a multi-line leaf: the
// work a failure must cut short.
fmt::Result everything(fmt::Formatter& f) {
  const i32 items[] = {1, 2};
  // The calls below do not check for errors one by one. The builder remembers a failure, and the
  // last call returns it, so the caller learns of a failed write at any depth.
  fmt::DebugStruct s = f.debug_struct("All");
  s.field("line", Line{{1, 2}, {3, 4}});
  s.field("list", Slice<const i32>(items));
  s.field("raw", RawChars{"a\nb"});
  s.field("tuple", fmt::DebugRef(nullptr, [](const void*, fmt::Formatter& g) {
            return g.debug_tuple("T").field(1).field(Str("x")).finish_non_exhaustive();
          }));
  s.field("set", fmt::DebugRef(nullptr, [](const void*, fmt::Formatter& g) {
            return g.debug_set().entry(1).finish_non_exhaustive();
          }));
  s.field("map", fmt::DebugRef(nullptr, [](const void*, fmt::Formatter& g) {
            fmt::DebugMap m = g.debug_map();
            // Each value completes the key before it, so the map is in order when it is finished
            // and a run without failures cannot panic here.
            m.key(1).value(2).key(3).value(4);
            return m.finish();
          }));
  return s.finish_non_exhaustive();
}

TEST(DebugBuilders, AFailedWriteMakesEveryLaterCallANoOp) {
  for (fmt::FormattingOptions o : {kCompact, kPretty}) {
    // The number is the index of the write that fails, counted from zero. The largest usize is
    // never reached, so this run succeeds and its count gives the number of failure points to try.
    FailingWriter all{~usize{0}};
    fmt::Formatter whole(fmt::as_write(all), o);
    ASSERT_TRUE(everything(whole).is_ok());
    // This keeps the loop below from passing on a handful of writes, or on none at all.
    ASSERT_GT(all.calls, 20u);
    for (usize k = 0; k < all.calls; ++k) {
      // With k = 3, writes 0 to 2 succeed and write 3 fails, so the writer must have seen four
      // calls in the end. Any further write would raise the count.
      FailingWriter w{k};
      fmt::Formatter f(fmt::as_write(w), o);
      EXPECT_TRUE(everything(f).is_err()) << "failing write " << k;
      // Nothing is written after the failing call.
      EXPECT_EQ(w.calls, k + 1) << "failing write " << k;
      // What got through must be the beginning of the full text: a failure may cut the output
      // short but not alter or reorder it.
      EXPECT_EQ(all.out.compare(0, w.out.size(), w.out), 0) << "failing write " << k;
    }
  }
}

TEST(DebugBuilders, AFailedMapNeitherWritesNorPanicsOnMisuse) {
  FailingWriter w{0};
  fmt::Formatter f(fmt::as_write(w));
  fmt::DebugMap m = f.debug_map();
  // On a working writer the second key would already panic. Here the very first write fails, so
  // the map is in its error state before the misuse begins, and the order of the calls no longer
  // matters.
  m.key(1).key(2).value(3).value(4);
  EXPECT_TRUE(m.finish().is_err());
  EXPECT_EQ(w.calls, 1u);
}

TEST(PadAdapter, IndentsEachLineOnceAndSharesItsFlag) {
  StringWriter w;
  // The flag lives outside the adapter, which changes it in place. It starts as true so that the
  // first text written is indented.
  bool on_newline = true;
  fmt::builders::PadAdapter a(fmt::as_write(w), on_newline);
  EXPECT_TRUE(a.write_str("").is_ok());
  EXPECT_EQ(w.out, "");
  EXPECT_TRUE(on_newline);
  // This write indents and clears the flag, so the "c" of the next piece continues the same line
  // without new spaces.
  EXPECT_TRUE(a.write_str("ab").is_ok());
  EXPECT_TRUE(a.write_str("c\n\nd").is_ok());
  EXPECT_FALSE(on_newline);
  // A second adapter over the same flag continues the line.
  fmt::builders::PadAdapter b(fmt::as_write(w), on_newline);
  EXPECT_TRUE(b.write_char(U'\n').is_ok());
  EXPECT_TRUE(on_newline);
  // The flag set through b makes this character start with four spaces. It takes more than one
  // byte in the output but still arrives as a single write.
  EXPECT_TRUE(b.write_char(U'é').is_ok());
  EXPECT_EQ(w.out, "    abc\n    \n    d\n    é");
  // Pieces are whole lines, each in one write after its indentation.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"    ", "ab", "c\n", "    ", "\n", "    ", "d", "\n",
                                               "    ", "é"}));
}

}  // namespace
