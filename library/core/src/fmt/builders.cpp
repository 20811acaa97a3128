/*
 * Writes Debug output for structs, tuples, lists, sets and maps, one field or entry at a time.
 * Each builder keeps the result of its writes: after the first error later calls write nothing,
 * and finishing returns that error. In alternate mode entries pass through a `PadAdapter` over the
 * formatter's writer, which indents every line by four spaces; a nested builder wraps that adapter
 * in another, so the indentation adds up. Struct and tuple delimiters are opened by the first
 * field, while list, set and map brackets are opened when the builder is made.
 */
#include "core/src/fmt/builders.h"

#include "core/src/fmt/num.h"
#include "core/src/ops/try.h"
#include "core/src/panicking.h"
#include "core/src/slice/memchr.h"

namespace nolm::core::fmt {

namespace builders {

// The line state lives outside the adapter, behind `on_newline_`, so it carries over between
// calls. With the flag set, "a\nb" is written as indent, "a\n", indent, "b", and leaves the flag
// clear. An empty text changes nothing.
Result PadAdapter::write_str(Str s) {
  // One piece per line, each keeping its line feed; a last piece without one
  // is written too. Each piece that starts a line is indented first.
  while (!s.is_empty()) {
    Slice<const u8> bytes(reinterpret_cast<const u8*>(s.ptr), s.len);
    Option<usize> line_feed = slice::memchr::memchr('\n', bytes);
    usize piece_len = line_feed.is_some() ? *line_feed + 1 : s.len;
    // Tests the state left by the previous piece, so it has to run before the flag is updated for
    // this one. An empty line is indented too.
    if (*on_newline_) NOLM_TRY(buf_.write_str("    "));
    *on_newline_ = line_feed.is_some();
    NOLM_TRY(buf_.write_str(s.slice_unchecked(0, piece_len)));
    s = s.slice_unchecked(piece_len, s.len - piece_len);
  }
  return ok();
}

// Follows the same rule as `write_str`: the indent is put off until something follows the line
// feed, so a closing delimiter written past the adapter stays unindented.
Result PadAdapter::write_char(char32_t c) {
  if (*on_newline_) NOLM_TRY(buf_.write_str("    "));
  *on_newline_ = c == U'\n';
  return buf_.write_char(c);
}

namespace {

// Writes `text` through a fresh adapter that starts on a new line (so the
// text is indented), then `close` directly: the pretty ".." marker.
Result write_pretty_marker(Formatter& f, Str close) {
  bool on_newline = true;
  PadAdapter adapter(f.writer(), on_newline);
  Formatter inner = PadAdapter::wrap(f, adapter);
  NOLM_TRY(inner.write_str("..\n"));
  // Goes to `f` rather than `inner`, so the closing delimiter lines up with the line that opened
  // the value.
  return f.write_str(close);
}

// Formats `value` and then ",\n" through a fresh adapter: one pretty tuple
// field or list entry on lines of its own.
Result write_pretty_entry(Formatter& f, DebugRef value) {
  bool on_newline = true;
  PadAdapter adapter(f.writer(), on_newline);
  Formatter inner = PadAdapter::wrap(f, adapter);
  // The value is given `inner`, so line feeds it writes itself are indented at this level as well.
  NOLM_TRY(value.format(inner));
  return inner.write_str(",\n");
}

}  // namespace

void DebugInner::entry(DebugRef value) {
  if (result.is_ok()) {
    // The lambda gives `NOLM_TRY` a function to return from, so that an early error lands in
    // `result` instead of leaving `entry`.
    result = [&]() -> Result {
      if (fmt->alternate()) {
        // The line break after the opening bracket waits for the first entry, which keeps an empty
        // collection on one line.
        if (!has_fields) NOLM_TRY(fmt->write_str("\n"));
        return write_pretty_entry(*fmt, value);
      }
      if (has_fields) NOLM_TRY(fmt->write_str(", "));
      return value.format(*fmt);
    }();
  }
  has_fields = true;
}

// With no entries the marker stays on the bracket's line even in alternate mode. After entries it
// is ", .." in plain mode, or ".." on an indented line of its own in alternate mode.
void DebugInner::non_exhaustive_marker() {
  if (result.is_err()) return;
  if (!has_fields) {
    result = fmt->write_str("..");
  } else if (fmt->alternate()) {
    result = write_pretty_marker(*fmt, Str());
  } else {
    result = fmt->write_str(", ..");
  }
}

// In alternate mode the last entry ended with ",\n", so `close` starts a line without any
// separator.
Result DebugInner::finish(Str close) {
  if (result.is_ok()) result = fmt->write_str(close);
  return result;
}

}  // namespace builders

using builders::PadAdapter;

// ---- DebugStruct ----

DebugStruct& DebugStruct::field(Str name, DebugRef value) {
  // Two fields in plain mode give `P { x: 1, y: 2 }`: the first call writes " { " and the second
  // ", ". In alternate mode each field ends with its own ",\n", so no separator is needed before
  // the next.
  if (result_.is_ok()) {
    Formatter& f = *fmt_;
    result_ = [&]() -> Result {
      if (f.alternate()) {
        if (!has_fields_) NOLM_TRY(f.write_str(" {\n"));
        bool on_newline = true;
        PadAdapter adapter(f.writer(), on_newline);
        // Name, colon and value share one adapter: the name clears the flag, so the value
        // continues the same line instead of being indented again.
        Formatter inner = PadAdapter::wrap(f, adapter);
        NOLM_TRY(inner.write_str(name));
        NOLM_TRY(inner.write_str(": "));
        NOLM_TRY(value.format(inner));
        return inner.write_str(",\n");
      }
      NOLM_TRY(f.write_str(has_fields_ ? Str(", ") : Str(" { ")));
      NOLM_TRY(f.write_str(name));
      NOLM_TRY(f.write_str(": "));
      return value.format(f);
    }();
  }
  has_fields_ = true;
  return *this;
}

// Without fields no brace was opened, so none is closed and the output is the bare name.
Result DebugStruct::finish() {
  if (has_fields_ && result_.is_ok())
    result_ = fmt_->write_str(fmt_->alternate() ? Str("}") : Str(" }"));
  return result_;
}

// Without fields the braces are still open to write, so this gives `P { .. }` in both modes. After
// fields, plain mode gives `P { x: 1, .. }`, and alternate mode puts ".." and "}" on separate
// lines.
Result DebugStruct::finish_non_exhaustive() {
  if (result_.is_err()) return result_;
  if (!has_fields_) {
    result_ = fmt_->write_str(" { .. }");
  } else if (fmt_->alternate()) {
    result_ = builders::write_pretty_marker(*fmt_, "}");
  } else {
    result_ = fmt_->write_str(", .. }");
  }
  return result_;
}

// ---- DebugTuple ----

DebugTuple& DebugTuple::field(DebugRef value) {
  if (result_.is_ok()) {
    Formatter& f = *fmt_;
    result_ = [&]() -> Result {
      if (f.alternate()) {
        if (fields_ == 0) NOLM_TRY(f.write_str("(\n"));
        return builders::write_pretty_entry(f, value);
      }
      NOLM_TRY(f.write_str(fields_ == 0 ? Str("(") : Str(", ")));
      return value.format(f);
    }();
  }
  // Counts the field even after an error; `finish` needs the exact number to recognise a
  // one-element tuple.
  ++fields_;
  return *this;
}

Result DebugTuple::finish() {
  // Without fields nothing is written, since the first field opens the parenthesis. One field with
  // an empty name gives `(1,)` in plain mode; in alternate mode the entry has already written its
  // comma.
  if (fields_ > 0 && result_.is_ok()) {
    result_ = [&]() -> Result {
      // `(a,)` tells a one-element tuple from a parenthesised value.
      if (fields_ == 1 && empty_name_ && !fmt_->alternate()) NOLM_TRY(fmt_->write_str(","));
      return fmt_->write_str(")");
    }();
  }
  return result_;
}

Result DebugTuple::finish_non_exhaustive() {
  if (result_.is_err()) return result_;
  if (fields_ == 0) {
    result_ = fmt_->write_str("(..)");
  } else if (fmt_->alternate()) {
    result_ = builders::write_pretty_marker(*fmt_, ")");
  } else {
    result_ = fmt_->write_str(", ..)");
  }
  return result_;
}

// ---- DebugList, DebugSet ----

// ---- DebugMap ----

DebugMap& DebugMap::key(DebugRef k, const Location& loc) {
  // Checked before the misuse panic, so a writer error is passed on to the finishing call rather
  // than turned into a panic.
  if (result_.is_err()) return *this;
  if (has_key_)
    panicking::panic("attempted to begin a new map entry without completing the previous one", loc);
  Formatter& f = *fmt_;
  result_ = [&]() -> Result {
    if (f.alternate()) {
      if (!has_fields_) NOLM_TRY(f.write_str("\n"));
      // The key starts a line; its value continues it through the same flag.
      on_newline_ = true;
      // The adapter refers to the member flag, not a local one, because `value` builds a second
      // adapter for the same line. After `k: ` the flag is clear, so the value is not indented.
      PadAdapter adapter(f.writer(), on_newline_);
      Formatter inner = PadAdapter::wrap(f, adapter);
      NOLM_TRY(k.format(inner));
      return inner.write_str(": ");
    }
    if (has_fields_) NOLM_TRY(f.write_str(", "));
    NOLM_TRY(k.format(f));
    return f.write_str(": ");
  }();
  // Set on success alone; `value` requires it, and a second key or a finish before the value
  // panics.
  if (result_.is_ok()) has_key_ = true;
  return *this;
}

DebugMap& DebugMap::value(DebugRef v, const Location& loc) {
  if (result_.is_ok()) {
    if (!has_key_) panicking::panic("attempted to format a map value before its key", loc);
    Formatter& f = *fmt_;
    result_ = [&]() -> Result {
      if (f.alternate()) {
        PadAdapter adapter(f.writer(), on_newline_);
        Formatter inner = PadAdapter::wrap(f, adapter);
        NOLM_TRY(v.format(inner));
        return inner.write_str(",\n");
      }
      return v.format(f);
    }();
    // The entry is complete, so another key or a finish is allowed again.
    if (result_.is_ok()) has_key_ = false;
  }
  has_fields_ = true;
  return *this;
}

// An earlier error is returned before the partial-entry check, so a key whose value failed to
// format does not panic here.
Result DebugMap::finish(const Location& loc) {
  if (result_.is_err()) return result_;
  if (has_key_) panicking::panic("attempted to finish a map with a partial entry", loc);
  result_ = fmt_->write_str("}");
  return result_;
}

// An empty map gives `{..}` in both modes, since "{" was already written when the builder was
// made.
Result DebugMap::finish_non_exhaustive(const Location& loc) {
  if (result_.is_err()) return result_;
  if (has_key_) panicking::panic("attempted to finish a map with a partial entry", loc);
  if (!has_fields_) {
    result_ = fmt_->write_str("..}");
  } else if (fmt_->alternate()) {
    result_ = builders::write_pretty_marker(*fmt_, "}");
  } else {
    result_ = fmt_->write_str(", ..}");
  }
  return result_;
}

// ---- Formatter entry points and shorthands ----

DebugStruct Formatter::debug_struct(Str name) {
  // A failure to write the name is handed to the builder, which then skips its fields and returns
  // the error at the end.
  Result r = write_str(name);
  return DebugStruct(this, r);
}

DebugTuple Formatter::debug_tuple(Str name) {
  Result r = write_str(name);
  // Records whether the name is empty, which decides the trailing comma of a one-element tuple.
  return DebugTuple(this, r, name.is_empty());
}

DebugList Formatter::debug_list() {
  // Written at once, unlike a struct's brace, so that an empty list still shows its brackets.
  Result r = write_str("[");
  return DebugList(this, r);
}

DebugSet Formatter::debug_set() {
  Result r = write_str("{");
  return DebugSet(this, r);
}

DebugMap Formatter::debug_map() {
  Result r = write_str("{");
  return DebugMap(this, r);
}

// The fixed-size shorthands chain the builder in one expression; fields appear in argument order
// and the first error is what comes back.
Result Formatter::debug_struct_field1_finish(Str name, Str n1, DebugRef v1) {
  return debug_struct(name).field(n1, v1).finish();
}

Result Formatter::debug_struct_field2_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2) {
  return debug_struct(name).field(n1, v1).field(n2, v2).finish();
}

Result Formatter::debug_struct_field3_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3) {
  return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).finish();
}

Result Formatter::debug_struct_field4_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3, Str n4, DebugRef v4) {
  return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).field(n4, v4).finish();
}

Result Formatter::debug_struct_field5_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2,
                                             Str n3, DebugRef v3, Str n4, DebugRef v4, Str n5,
                                             DebugRef v5) {
  return debug_struct(name)
      .field(n1, v1)
      .field(n2, v2)
      .field(n3, v3)
      .field(n4, v4)
      .field(n5, v5)
      .finish();
}

Result Formatter::debug_struct_fields_finish(Str name, Slice<const Str> names,
                                             Slice<const DebugRef> values, const Location& loc) {
  // Checked before anything is written; the loop below indexes both slices by `names.len` and
  // would read past a shorter `values`.
  if (NOLM_UNLIKELY(names.len != values.len)) {
    panicking::assert_failed_inner(panicking::AssertKind::Eq, &names.len, &thunk<Debug, usize>,
                                   &values.len, &thunk<Debug, usize>, nullptr, loc);
  }
  DebugStruct b = debug_struct(name);
  for (usize i = 0; i < names.len; ++i) b.field(names.ptr[i], values.ptr[i]);
  return b.finish();
}

Result Formatter::debug_tuple_field1_finish(Str name, DebugRef v1) {
  return debug_tuple(name).field(v1).finish();
}

Result Formatter::debug_tuple_field2_finish(Str name, DebugRef v1, DebugRef v2) {
  return debug_tuple(name).field(v1).field(v2).finish();
}

Result Formatter::debug_tuple_field3_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3) {
  return debug_tuple(name).field(v1).field(v2).field(v3).finish();
}

Result Formatter::debug_tuple_field4_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                            DebugRef v4) {
  return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).finish();
}

Result Formatter::debug_tuple_field5_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                            DebugRef v4, DebugRef v5) {
  return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).field(v5).finish();
}

// An empty slice writes the name alone, without parentheses.
Result Formatter::debug_tuple_fields_finish(Str name, Slice<const DebugRef> values) {
  DebugTuple b = debug_tuple(name);
  for (const DebugRef& v : values) b.field(v);
  return b.finish();
}

}  // namespace nolm::core::fmt
