#include "alloc/src/vec/vec.h"

#include "core/src/fmt/num.h"
#include "core/src/fmt/write.h"
#include "core/src/ops/try.h"

namespace nolm::alloc::vec {

namespace {

// Panics with pieces[0] index pieces[1] len pieces[2], the numbers in
// decimal.
[[noreturn]] void panic_index_len(const Str (&pieces)[3], usize index, usize len,
                                  const Location& loc) {
  const core::fmt::ArgEntry args[2] = {core::fmt::arg_entry<core::fmt::Display>(index),
                                       core::fmt::arg_entry<core::fmt::Display>(len)};
  const core::fmt::Arguments message{pieces, 3, args, 2, nullptr, 0};
  core::panicking::panic_fmt(message, loc);
}

}  // namespace

void insert::assert_failed(usize index, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"insertion index (is ", ") should be <= len (is ", ")"};
  panic_index_len(pieces, index, len, loc);
}

void remove::assert_failed(usize index, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"removal index (is ", ") should be < len (is ", ")"};
  panic_index_len(pieces, index, len, loc);
}

void swap_remove::assert_failed(usize index, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"swap_remove index (is ", ") should be < len (is ", ")"};
  panic_index_len(pieces, index, len, loc);
}

void split_off::assert_failed(usize at, usize len, const Location& loc) {
  static constexpr Str pieces[3] = {"`at` split index (is ", ") should be <= len (is ", ")"};
  panic_index_len(pieces, at, len, loc);
}

namespace debug {

namespace {

// Indents every line written through it by four spaces; a line starts at
// the beginning and after each line feed.
class PadWriter {
 public:
  explicit PadWriter(core::fmt::WriteRef out) : out_(out) {}

  core::fmt::Result write_str(Str s) {
    usize start = 0;
    while (start < s.len) {
      usize end = start;
      while (end < s.len && s.ptr[end] != '\n') ++end;
      if (end < s.len) ++end;  // the line keeps its line feed
      if (on_newline_) NOLM_TRY(out_.write_str("    "));
      on_newline_ = s.ptr[end - 1] == '\n';
      NOLM_TRY(out_.write_str(s.slice_unchecked(start, end - start)));
      start = end;
    }
    return core::fmt::ok();
  }
  core::fmt::Result write_char(char32_t c) {
    if (on_newline_) NOLM_TRY(out_.write_str("    "));
    on_newline_ = c == U'\n';
    return out_.write_char(c);
  }

 private:
  core::fmt::WriteRef out_;
  bool on_newline_ = true;
};

struct Delimiters {
  Str open, open_pretty, close, close_pretty;
};
constexpr Delimiters DELIMITERS[3] = {
    {"[", "[\n", "]", "]"},      // List
    {"(", "(\n", ")", ")"},      // Tuple
    {" { ", " {\n", " }", "}"},  // Struct
};

}  // namespace

core::fmt::Result debug_delimited(core::fmt::Formatter& f, Str name, Delimiter kind,
                                  const void* ctx, usize count, EntryFn entry) {
  NOLM_TRY(f.write_str(name));
  if (count == 0) return kind == Delimiter::List ? f.write_str("[]") : core::fmt::ok();

  const Delimiters& d = DELIMITERS[static_cast<u8>(kind)];
  if (!f.alternate()) {
    NOLM_TRY(f.write_str(d.open));
    for (usize i = 0; i < count; ++i) {
      if (i != 0) NOLM_TRY(f.write_str(", "));
      NOLM_TRY(entry(ctx, i, f));
    }
    return f.write_str(d.close);
  }

  NOLM_TRY(f.write_str(d.open_pretty));
  PadWriter pad(f.writer());
  core::fmt::Formatter inner(core::fmt::as_write(pad), f.options());
  for (usize i = 0; i < count; ++i) {
    NOLM_TRY(entry(ctx, i, inner));
    NOLM_TRY(inner.write_str(",\n"));
  }
  return f.write_str(d.close_pretty);
}

}  // namespace debug

}  // namespace nolm::alloc::vec
