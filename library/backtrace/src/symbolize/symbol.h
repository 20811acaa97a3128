// What the symboliser reports for an address, and how a symbol name prints.
//
// A `Symbol` is a frame record (from debugging information: address, file,
// line, column and, when known, the function's name) or a symbol-table
// record (a name only). Every slice in it borrows from the mapping that
// produced it and is valid only during the resolve callback; a caller that
// keeps a symbol copies the bytes.
//
// `SymbolName` prints the demangled form of names the platform demangler
// accepts (only "_Z" names are offered to it, since it would otherwise read
// short plain names such as "f" as type names), else the bytes with each
// invalid UTF-8 sequence shown as U+FFFD. The alternate form (`{:#}`) leaves
// out a trailing "::h" + 16 hexadecimal digits hash.
#pragma once

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/slice/slice.h"
#include "core/src/str/str.h"

namespace nolm::std::backtrace_engine::symbolize {

class SymbolName {
 public:
  // Demangles `bytes` now when the demangler accepts them.
  NOLM_API explicit SymbolName(Slice<const u8> bytes);
  NOLM_API ~SymbolName();
  SymbolName(SymbolName&& o) noexcept : bytes_(o.bytes_), demangled_(o.demangled_), len_(o.len_) {
    o.demangled_ = nullptr;
  }
  SymbolName(const SymbolName&) = delete;
  SymbolName& operator=(const SymbolName&) = delete;
  SymbolName& operator=(SymbolName&&) = delete;

  Slice<const u8> as_bytes() const { return bytes_; }
  // The demangled text, or the bytes when they are UTF-8; none otherwise.
  NOLM_API Option<Str> as_str() const;
  bool is_demangled() const { return demangled_ != nullptr; }

  NOLM_API core::fmt::Result fmt(core::fmt::Formatter& f) const;

 private:
  Slice<const u8> bytes_;
  char* demangled_;  // from the demangler (malloc), or null
  usize len_;
};

class Symbol {
 public:
  enum class Kind : u8 { Frame, Symtab };

  static Symbol frame(usize addr, Option<Slice<const u8>> file, Option<u32> line, Option<u32> col,
                      Option<Slice<const u8>> name) {
    return Symbol(Kind::Frame, addr, file, line, col, name);
  }
  static Symbol symtab(Slice<const u8> name) {
    return Symbol(Kind::Symtab, 0, None, None, None, name);
  }

  Kind kind() const { return kind_; }
  Option<SymbolName> name() const {
    if (name_.is_none()) return None;
    return Option<SymbolName>(SymbolName(*name_));
  }
  Option<Slice<const u8>> name_bytes() const { return name_; }
  Option<usize> addr() const {
    if (kind_ == Kind::Symtab) return None;
    return addr_;
  }
  Option<Slice<const u8>> filename_raw() const { return file_; }
  Option<u32> lineno() const { return line_; }
  Option<u32> colno() const { return col_; }

 private:
  Symbol(Kind kind, usize addr, Option<Slice<const u8>> file, Option<u32> line, Option<u32> col,
         Option<Slice<const u8>> name)
      : kind_(kind), addr_(addr), file_(file), line_(line), col_(col), name_(name) {}

  Kind kind_;
  usize addr_;
  Option<Slice<const u8>> file_;
  Option<u32> line_;
  Option<u32> col_;
  Option<Slice<const u8>> name_;
};

using ResolveFn = void (*)(void* data, const Symbol& symbol);

// Calls `cb` once per symbol at `addr` (inlined calls first, the outermost
// last). The address is taken as an instruction pointer: it is reduced by
// 1 (unless 0) so that it falls inside the call instruction. The caller
// holds the backtrace lock.
NOLM_API void resolve_raw(usize addr, ResolveFn cb, void* data);

// Resolves `addrs`, addresses inside the object file at `path` as its
// program headers state them (not loaded addresses, and not adjusted),
// from one fresh mapping of the file that is not cached: for tools that
// look at objects that are not loaded. `cb` gets the index of the address
// with each symbol. False when the file could not be mapped and parsed.
using ResolveAtFn = void (*)(void* data, usize index, const Symbol& symbol);
NOLM_API bool resolve_in_object(Slice<const u8> path, Slice<const usize> addrs, ResolveAtFn cb,
                                void* data);

// The same for an object file image in memory (and, when `package` is not
// empty, the image of its DWARF package), which no file backs: nothing is
// read from the file system. False when the image does not parse.
NOLM_API bool resolve_in_image(Slice<const u8> image, Slice<const u8> package,
                               Slice<const usize> addrs, ResolveAtFn cb, void* data);

template <class F>
void resolve(usize addr, F&& cb) {
  using F0 = ::std::remove_reference_t<F>;
  resolve_raw(
      addr, [](void* data, const Symbol& s) { (*static_cast<F0*>(data))(s); }, &cb);
}

}  // namespace nolm::std::backtrace_engine::symbolize

template <>
struct nolm::core::fmt::Display<nolm::std::backtrace_engine::symbolize::SymbolName> {
  static Result fmt(const nolm::std::backtrace_engine::symbolize::SymbolName& n, Formatter& f) {
    return n.fmt(f);
  }
};
