/*
 * Construction demangles the name once and keeps either the malloc'd text with its length or null;
 * printing and string access then choose between that text and the raw bytes on each call. The raw
 * bytes are borrowed, not copied, so they must outlive the object.
 */
#include "backtrace/src/symbolize/symbol.h"

#include <cxxabi.h>
#include <stdlib.h>
#include <string.h>

#include "alloc/src/vec/vec.h"
#include "core/src/str/converts.h"
#include "core/src/str/lossy.h"

namespace nolm::std::backtrace_engine::symbolize {

namespace {

// Hands a NUL-terminated copy of `bytes` to the demangler: a 256-byte stack
// copy for the usual name, a heap copy for a longer one.
char* demangle(Slice<const u8> bytes) {
  if (bytes.size() < 2 || bytes[0] != '_' || bytes[1] != 'Z') return nullptr;
  // An inner NUL would end the C string early, and the demangler would then see only a prefix of
  // the name.
  for (u8 b : bytes) {
    if (b == 0) return nullptr;
  }
  char stack[256];
  ::nolm::alloc::vec::Vec<u8> heap;
  char* text = stack;
  // One byte is kept for the NUL, so 255 bytes still fit the stack copy and 256 go to the heap.
  if (bytes.size() >= sizeof stack) {
    heap.reserve(bytes.size() + 1);
    text = reinterpret_cast<char*>(heap.data());
  }
  ::memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = 0;
  int status = 0;
  char* out = abi::__cxa_demangle(text, nullptr, nullptr, &status);
  if (status != 0) {
    ::free(out);
    return nullptr;
  }
  return out;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// `s` without a trailing "::h" + 16 hex digits.
Str without_hash(Str s) {
  constexpr usize HASH = 3 + 16;
  // A name of 19 bytes or fewer is kept whole, so stripping never leaves an empty name; a 20-byte
  // "a::h" plus 16 digits becomes "a".
  if (s.size() <= HASH) return s;
  const char* tail = s.data() + s.size() - HASH;
  if (tail[0] != ':' || tail[1] != ':' || tail[2] != 'h') return s;
  for (usize i = 3; i < HASH; ++i) {
    if (!is_hex(tail[i])) return s;
  }
  return Str(s.data(), s.size() - HASH);
}

}  // namespace

SymbolName::SymbolName(Slice<const u8> bytes)
    : bytes_(bytes), demangled_(demangle(bytes)), len_(0) {
  if (demangled_ != nullptr) len_ = ::strlen(demangled_);
}

SymbolName::~SymbolName() {
  ::free(demangled_);
}

Option<Str> SymbolName::as_str() const {
  if (demangled_ != nullptr) return Str(demangled_, len_);
  auto text = core::str::from_utf8(bytes_);
  if (text.is_ok()) return text.value();
  return None;
}

core::fmt::Result SymbolName::fmt(core::fmt::Formatter& f) const {
  if (demangled_ != nullptr) {
    Str text(demangled_, len_);
    return f.write_str(f.alternate() ? without_hash(text) : text);
  }
  core::str::Utf8Chunks chunks(bytes_);
  for (const core::str::Utf8Chunk& chunk : chunks) {
    Str valid = chunk.valid();
    // Only the last chunk can lack an invalid part, so a hash look-alike followed by a bad byte is
    // kept.
    if (f.alternate() && chunk.invalid().is_empty()) valid = without_hash(valid);
    if (f.write_str(valid).is_err()) return core::fmt::err();
    if (!chunk.invalid().is_empty() && f.write_char(U'\uFFFD').is_err()) return core::fmt::err();
  }
  return core::fmt::ok();
}

}  // namespace nolm::std::backtrace_engine::symbolize
