// The frame printer and symbol names.
#include "backtrace/src/print.h"

#include <gtest/gtest.h>

#include <string>

#include "backtrace/src/symbolize/symbol.h"
#include "support/string_writer.h"

namespace {

using nolm::Option;
using nolm::Slice;
using nolm::u32;
using nolm::u8;
using nolm::usize;
using nolm::std::backtrace_engine::print::BacktraceFmt;
using nolm::std::backtrace_engine::print::BytesOrWideString;
using nolm::std::backtrace_engine::print::PrintFmt;
using nolm::std::backtrace_engine::symbolize::SymbolName;

// The slice borrows the text and ends at the first zero byte. Going through bytes lets a test pass
// text that is not valid UTF-8.
Slice<const u8> bytes(const char* s) {
  return Slice<const u8>(reinterpret_cast<const u8*>(s), __builtin_strlen(s));
}

// A null name or file stands for one that was not found, and is passed to the printer as absent.
struct Entry {
  usize ip;
  const char* name;
  const char* file;
  Option<u32> line;
  Option<u32> col;
};

// Prints the entries with one printer, the file names as they are.
struct Entries {
  PrintFmt format;
  const Entry* entries;
  usize count;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and reopened after it.
template <>
struct nolm::core::fmt::Display<Entries> {
  static Result fmt(const Entries& e, Formatter& f) {
    // One printer serves all entries, so the frame numbers run on from one to the next. The
    // callback needs no context, hence the null pointer, and it writes the file name unchanged.
    BacktraceFmt bt(
        f, e.format,
        [](void*, Formatter& f, BytesOrWideString file) {
          return f.write_str(
              Str(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
        },
        nullptr);
    for (usize i = 0; i < e.count; ++i) {
      const Entry& x = e.entries[i];
      // The name is kept in a local so that the pointer given to the frame stays valid throughout
      // the call.
      Option<SymbolName> name;
      if (x.name != nullptr) name.emplace(bytes(x.name));
      Option<BytesOrWideString> file;
      if (x.file != nullptr) file = BytesOrWideString::of_bytes(bytes(x.file));
      if (bt.frame()
              .print_raw_with_column(x.ip, name.is_some() ? &*name : nullptr, file, x.line, x.col)
              .is_err()) {
        return err();
      }
    }
    return ok();
  }
};

namespace {

// The entries are only borrowed. The list's array lives until the caller's full expression ends,
// and the string is finished before that.
std::string print(PrintFmt format, std::initializer_list<Entry> entries) {
  Entries e{format, entries.begin(), entries.size()};
  return nolm_test::format_to_string(NOLM_FORMAT_ARGS("{}", e));
}

}  // namespace

// The location shrinks with what is known: 12:5 with a column, 3 without one. The last entry has a
// file but no line, so its location is left out altogether.
TEST(PrintRawWithColumn, ShortFormNumbersEntriesAndIndentsTheLocation) {
  EXPECT_EQ(print(PrintFmt::Short, {{0x1234, "_ZN4nolm3fooEv", "/src/a.cpp", 12u, 5u},
                                    {0x1300, "main", "/src/m.cpp", 3u, nolm::None},
                                    {0x1400, nullptr, nullptr, nolm::None, nolm::None},
                                    {0x1500, "f", "/src/f.cpp", nolm::None, nolm::None}}),
            "   0: nolm::foo()\n"
            "             at /src/a.cpp:12:5\n"
            "   1: main\n"
            "             at /src/m.cpp:3\n"
            "   2: <unknown>\n"
            "   3: f\n");
}

// Addresses are right-aligned to a common width, so 0x0 ends in the same column as the long one.
// Unlike the short form, this form does print an entry whose address is zero.
TEST(PrintRawWithColumn, FullFormAddsTheAddressColumn) {
  EXPECT_EQ(print(PrintFmt::Full, {{0x55d0c1a2b3c4, "main", "/src/m.cpp", 3u, 7u},
                                   {0, nullptr, nullptr, nolm::None, nolm::None}}),
            "   0:     0x55d0c1a2b3c4 - main\n"
            "                               at /src/m.cpp:3:7\n"
            "   1:                0x0 - <unknown>\n");
}

TEST(PrintRawWithColumn, AZeroAddressPrintsNothingInShortFormButTakesItsNumber) {
  EXPECT_EQ(print(PrintFmt::Short, {{0x10, "a", nullptr, nolm::None, nolm::None},
                                    {0, "b", nullptr, nolm::None, nolm::None},
                                    {0x30, "c", nullptr, nolm::None, nolm::None}}),
            "   0: a\n   2: c\n");
}

TEST(SymbolName, DemanglesOnlyWhatTheDemanglerAcceptsAndShowsTheRestLossily) {
  struct Case {
    const char* bytes;
    const char* display;
    const char* alternate;
  };
  // The alternate form drops a trailing part made of h and 16 hexadecimal digits. The byte 0xff is
  // not valid UTF-8 and becomes the three-byte replacement character. The literals are split
  // before "cd" because c and d are hexadecimal digits and would otherwise be read as part of the
  // escape.
  const Case cases[] = {
      {"_ZN4nolm3std3fooEi", "nolm::std::foo(int)", "nolm::std::foo(int)"},
      {"_ZN3foo3bar17h0123456789abcdefE", "foo::bar::h0123456789abcdef", "foo::bar"},
      {"f", "f", "f"},  // a plain name, never read as a type
      {"_Znot-a-name", "_Znot-a-name", "_Znot-a-name"},
      {"ab\xff"
       "cd",
       "ab\xef\xbf\xbd"
       "cd",
       "ab\xef\xbf\xbd"
       "cd"},
  };
  for (const Case& c : cases) {
    SymbolName name(bytes(c.bytes));
    EXPECT_EQ(nolm_test::format_to_string(NOLM_FORMAT_ARGS("{}", name)), c.display) << c.bytes;
    EXPECT_EQ(nolm_test::format_to_string(NOLM_FORMAT_ARGS("{:#}", name)), c.alternate) << c.bytes;
  }
}
