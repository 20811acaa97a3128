// The debug builders: the canonical `Debug` text of composite values.
//
//   builder       compact                    pretty (`{:#?}`)
//   DebugStruct   Point { x: 1, y: 2 }       Point {\n    x: 1,\n    y: 2,\n}
//   DebugTuple    Some(5)   (5,)   (5, 6)    Some(\n    5,\n)
//   DebugList     [1, 2]                     [\n    1,\n    2,\n]
//   DebugSet      {1, 2}                     {\n    1,\n    2,\n}
//   DebugMap      {1: 2}                     {\n    1: 2,\n}
//
// A builder is made by its `Formatter` entry point (`f.debug_struct("Point")`,
// `f.debug_list()`, ...), which writes the name or the opening bracket, and
// borrows the formatter until `finish()` (or `finish_non_exhaustive()`,
// which adds a ".." marker) writes the closing text:
//
//   return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
//
// The form is chosen by the formatter's `#` flag at each call. In the pretty
// form every field or entry goes through a `PadAdapter`, a writer that
// indents each line by four spaces, so nested values indent one more level
// per builder without knowing their depth. The formatter handed to a field
// keeps the caller's options, so width and precision apply to every leaf.
//
// Each builder accumulates the result: once a write failed, every later call
// writes nothing and `finish` returns the failure. Misusing a map (a key
// twice, a value without a key, finishing after a lone key) panics at the
// caller's location.
//
// Values are passed as `DebugRef`, a type-erased reference (value pointer
// and formatting function) that converts implicitly from any value with a
// `Debug` form; the builder calls are therefore ordinary exported
// functions, compiled once into the library.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/arguments.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/write.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::core::fmt {

// A value to format with its Debug form, type-erased. It refers to the
// value; a `DebugRef` made from a temporary is valid until the end of the
// full expression, which is as long as a builder call needs it.
struct DebugRef {
  const void* value;
  FmtFn fmt;

  constexpr DebugRef(const void* v, FmtFn f) : value(v), fmt(f) {}
  template <class T>
  requires Implements<Debug, T>
  constexpr DebugRef(const T& v) : value(&v), fmt(&thunk<Debug, T>) {}

  Result format(Formatter& f) const { return fmt(value, f); }
};
static_assert(sizeof(DebugRef) == 16);

namespace builders {

// A writer that indents: it writes "    " to the wrapped writer before the
// first byte of every line. A line begins where the text begins when the
// shared `on_newline` flag is set, and after every line feed. The flag is
// owned by the caller so that several adapters can continue one line (a
// map's key and its value).
class PadAdapter {
 public:
  PadAdapter(WriteRef buf, bool& on_newline) : buf_(buf), on_newline_(&on_newline) {}

  NOLM_API Result write_str(Str s);
  NOLM_API Result write_char(char32_t c);

  // A formatter that writes through `adapter` with the options (flag word,
  // width, precision) of `parent`.
  static Formatter wrap(const Formatter& parent, PadAdapter& adapter) {
    return Formatter(as_write(adapter), parent.options());
  }

 private:
  WriteRef buf_;
  bool* on_newline_;
};
static_assert(sizeof(PadAdapter) == 24);

}  // namespace builders

// `Name { a: 1, b: 2 }`; a structure without fields is its bare name.
class DebugStruct {
 public:
  NOLM_API DebugStruct& field(Str name, DebugRef value);
  // Writes the closing brace (nothing without fields); returns the result.
  NOLM_API Result finish();
  // `Name { a: 1, .. }`, `Name { .. }` without fields.
  NOLM_API Result finish_non_exhaustive();

 private:
  friend class Formatter;
  DebugStruct(Formatter* f, Result r) : fmt_(f), result_(r), has_fields_(false) {}

  Formatter* fmt_;
  Result result_;
  bool has_fields_;
};
static_assert(sizeof(DebugStruct) == 16);

// `Name(a, b)`; a tuple without fields is its bare name, an unnamed tuple
// of one field is `(a,)`.
class DebugTuple {
 public:
  NOLM_API DebugTuple& field(DebugRef value);
  NOLM_API Result finish();
  // `Name(a, ..)`, `Name(..)` without fields.
  NOLM_API Result finish_non_exhaustive();

 private:
  friend class Formatter;
  DebugTuple(Formatter* f, Result r, bool empty_name)
      : fields_(0), fmt_(f), result_(r), empty_name_(empty_name) {}

  usize fields_;
  Formatter* fmt_;
  Result result_;
  bool empty_name_;
};
static_assert(sizeof(DebugTuple) == 24);

namespace builders {
// The state and entry body that lists and sets share.
struct DebugInner {
  Formatter* fmt;
  Result result;
  bool has_fields;

  NOLM_API void entry(DebugRef value);
  // With entries: "..\n" through an adapter (pretty) or ", .." (compact);
  // without: "..". The caller writes the closing bracket.
  NOLM_API void non_exhaustive_marker();
  // Writes the closing bracket unless an entry failed.
  NOLM_API Result finish(Str close);
};
static_assert(sizeof(DebugInner) == 16);

// A bracketed sequence of entries closed by `close`: the body of
// `DebugList` and `DebugSet`, which return themselves from `entry`.
template <class Self>
class DebugSequence {
 public:
  Self& entry(DebugRef value) {
    inner_.entry(value);
    return static_cast<Self&>(*this);
  }
  // One entry per element of a range (anything a range-for accepts).
  template <class R>
  Self& entries(const R& range) {
    for (const auto& item : range) inner_.entry(item);
    return static_cast<Self&>(*this);
  }
  Result finish() { return inner_.finish(Self::CLOSE); }
  // The marker of elided entries, then the closing bracket.
  Result finish_non_exhaustive() {
    inner_.non_exhaustive_marker();
    return finish();
  }

 protected:
  DebugSequence(Formatter* f, Result r) : inner_{f, r, false} {}

 private:
  DebugInner inner_;
};
}  // namespace builders

// `[a, b]`; `[a, ..]`, `[..]` without entries when not exhaustive.
class DebugList : public builders::DebugSequence<DebugList> {
 private:
  friend class Formatter;
  friend class builders::DebugSequence<DebugList>;
  static constexpr Str CLOSE = "]";
  DebugList(Formatter* f, Result r) : DebugSequence(f, r) {}
};
static_assert(sizeof(DebugList) == 16);

// `{a, b}`; `{a, ..}`, `{..}` without entries when not exhaustive.
class DebugSet : public builders::DebugSequence<DebugSet> {
 private:
  friend class Formatter;
  friend class builders::DebugSequence<DebugSet>;
  static constexpr Str CLOSE = "}";
  DebugSet(Formatter* f, Result r) : DebugSequence(f, r) {}
};
static_assert(sizeof(DebugSet) == 16);

// `{k: v, k: v}`. An entry is `key` then `value` (or `entry` for both); the
// pretty form keeps a key and its value on one line.
class DebugMap {
 public:
  // Panics "attempted to begin a new map entry without completing the
  // previous one" if a key is waiting for its value.
  NOLM_API DebugMap& key(DebugRef k, const Location& loc = Location::caller());
  // Panics "attempted to format a map value before its key" without a key.
  NOLM_API DebugMap& value(DebugRef v, const Location& loc = Location::caller());
  DebugMap& entry(DebugRef k, DebugRef v, const Location& loc = Location::caller()) {
    key(k, loc);
    return value(v, loc);
  }
  // One entry per element of a range of pairs (anything that destructures
  // into key and value, such as `::std::pair`).
  template <class R>
  DebugMap& entries(const R& range, const Location& loc = Location::caller()) {
    for (const auto& item : range) {
      const auto& [k, v] = item;
      entry(k, v, loc);
    }
    return *this;
  }
  // Both panic "attempted to finish a map with a partial entry" if a key is
  // waiting for its value.
  NOLM_API Result finish(const Location& loc = Location::caller());
  // `{k: v, ..}`, `{..}` without entries.
  NOLM_API Result finish_non_exhaustive(const Location& loc = Location::caller());

 private:
  friend class Formatter;
  DebugMap(Formatter* f, Result r)
      : fmt_(f), result_(r), has_fields_(false), has_key_(false), on_newline_(true) {}

  Formatter* fmt_;
  Result result_;
  bool has_fields_;
  bool has_key_;
  bool on_newline_;  // lent to the adapters of the current entry
};
static_assert(sizeof(DebugMap) == 16);

}  // namespace nolm::core::fmt
