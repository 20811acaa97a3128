// The path printer of backtraces.
#include "std/src/sys/backtrace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::std::sys::backtrace::BytesOrWideString;
using nolm::std::sys::backtrace::PrintFmt;

// Makes a view without copying, so the string must outlive the slice.
Slice<const u8> bytes(const std::string& s) {
  return Slice<const u8>(reinterpret_cast<const u8*>(s.data()), s.size());
}

// Bundles the arguments of output_filename into one value, so that the Display form below can pass
// them on from a plain "{}".
struct Path {
  BytesOrWideString file;
  PrintFmt format;
  nolm::Option<Slice<const u8>> cwd;
};

}  // namespace

template <>
struct nolm::core::fmt::Display<Path> {
  static Result fmt(const Path& p, Formatter& f) {
    return nolm::std::sys::backtrace::output_filename(f, p.file, p.format, p.cwd);
  }
};

namespace {

std::string print(const std::string& file, PrintFmt format, std::optional<std::string> cwd) {
  // `p.cwd` is a view of this string, which the next call with a directory overwrites. The view
  // must therefore not be kept after the call, and two threads must not print at once.
  static std::string dir;
  Path p{BytesOrWideString::of_bytes(bytes(file)), format, nolm::None};
  if (cwd) {
    dir = *cwd;
    p.cwd = bytes(dir);
  }
  return nolm_test::format_to_string(NOLM_FORMAT_ARGS("{}", p));
}

}  // namespace

TEST(OutputFilename, ShortFormShortensOnlyWholeComponentsUnderTheCurrentDirectory) {
  // The "projector" row shares the text of the directory but not a whole component, so it stays as
  // it is, and so does a path equal to the directory. The byte 0xff is not valid UTF-8 and prints
  // as the three bytes of U+FFFD; such a path keeps its full form even in Short form under its own
  // directory "/p".
  struct Case {
    const char* file;
    PrintFmt format;
    std::optional<std::string> cwd;
    const char* printed;
  };
  const Case cases[] = {
      {"/home/u/proj/src/a.cpp", PrintFmt::Short, "/home/u/proj", "./src/a.cpp"},
      {"/home/u/proj/src/a.cpp", PrintFmt::Short, "/home/u/proj/", "./src/a.cpp"},
      {"/home/u/proj/src/a.cpp", PrintFmt::Full, "/home/u/proj", "/home/u/proj/src/a.cpp"},
      {"/home/u/projector/a.cpp", PrintFmt::Short, "/home/u/proj", "/home/u/projector/a.cpp"},
      {"/home/u/proj", PrintFmt::Short, "/home/u/proj", "/home/u/proj"},
      {"/etc/hosts", PrintFmt::Short, "/", "./etc/hosts"},
      {"/home/u/proj/src/a.cpp", PrintFmt::Short, std::nullopt, "/home/u/proj/src/a.cpp"},
      {"src/a.cpp", PrintFmt::Short, "/home/u/proj", "src/a.cpp"},
      {"/p/\xff.c", PrintFmt::Short, "/p", "/p/\xef\xbf\xbd.c"},
      {"/q/\xff.c", PrintFmt::Full, "/p", "/q/\xef\xbf\xbd.c"},
  };
  for (const Case& c : cases) {
    // All rows share this one check, so the message names the file and the directory to tell which
    // row failed.
    EXPECT_EQ(print(c.file, c.format, c.cwd), c.printed)
        << c.file << " in " << c.cwd.value_or("(none)");
  }
}

TEST(OutputFilename, WideNamesPrintAsUnknown) {
  const nolm::u16 units[] = {'a', 'b'};
  // The units are plain ASCII letters, yet the expected text is still "<unknown>": the wide form
  // is not decoded even when that would be easy.
  Path p{BytesOrWideString::of_wide(Slice<const nolm::u16>(units, 2)), PrintFmt::Full, nolm::None};
  EXPECT_EQ(nolm_test::format_to_string(NOLM_FORMAT_ARGS("{}", p)), "<unknown>");
}
