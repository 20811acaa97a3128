/*
 * Builds, checks, converts and prints NUL-terminated byte strings. The checked constructors locate
 * the first 0 byte with memchr and then either report it in an error or hand over to the unchecked
 * ones. The owned paths that start from a vector end in from_vec_with_nul_unchecked, which trims
 * the block so that a single length describes both the text and the allocation; release relies on
 * that when it frees. The second half writes the Display and Debug text of the strings and their
 * errors, with one escaping loop for string contents and small shared helpers for the errors.
 */
#include "alloc/src/ffi/c_str.h"

#include "core/src/char/escape.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/fmt/write.h"
#include "core/src/ops/try.h"
#include "core/src/slice/memchr.h"
#include "core/src/str/converts.h"

namespace nolm::alloc::ffi::c_str {

using core::slice::memchr::memchr;

// ---------------------------------------------------------------------------
// CStr

Result<CStr, FromBytesWithNulError> CStr::from_bytes_with_nul(Slice<const u8> bytes) {
  // memchr gives the first 0 byte, so finding it at the last index also proves there is no other.
  // For "a\0b\0" it gives 1, and 1 + 1 != 4 reports an interior NUL at 1. Input such as "a\0b",
  // which has a 0 byte but does not end in one, is reported the same way, not as unterminated.
  Option<usize> nul = memchr(0, bytes);
  if (nul.is_none()) return Err(FromBytesWithNulError::not_nul_terminated());
  if (*nul + 1 != bytes.len) return Err(FromBytesWithNulError::interior_nul(*nul));
  return Ok(CStr(bytes.ptr, bytes.len));
}

Result<CStr, FromBytesUntilNulError> CStr::from_bytes_until_nul(Slice<const u8> bytes) {
  Option<usize> nul = memchr(0, bytes);
  if (nul.is_none()) return Err(FromBytesUntilNulError{});
  // The view borrows the caller's memory and ignores whatever follows the terminator: "ab\0cd"
  // gives length 3.
  return Ok(CStr(bytes.ptr, *nul + 1));
}

Result<Str, core::str::Utf8Error> CStr::to_str() const {
  return core::str::from_utf8(to_bytes());
}

string::CowStr CStr::to_string_lossy() const {
  return string::String::from_utf8_lossy(to_bytes());
}

CString CStr::to_owned() const {
  // The unchecked constructor is enough because this CStr already ends in its only 0 byte.
  return CString::from_vec_with_nul_unchecked(Vec<u8>::from(to_bytes_with_nul()));
}

// ---------------------------------------------------------------------------
// CString

CString::CString() : CString(from_vec_with_nul_unchecked(Vec<u8>{0})) {}

CString::CString(const CString& o) : CString(o.as_c_str().to_owned()) {}

Result<CString, NulError> CString::new_(Slice<const u8> bytes) {
  // Room for the terminator from the start, so success needs no regrowth.
  Vec<u8> v = Vec<u8>::with_capacity(bytes.len + 1);
  v.extend_from_slice(bytes);
  Option<usize> nul = memchr(0, bytes);
  // The error carries the copy, which at this point holds just the caller's bytes; the terminator
  // is added only on the success path.
  if (nul.is_some()) return Err(NulError(*nul, ::std::move(v)));
  return Ok(from_vec_unchecked(::std::move(v)));
}

Result<CString, NulError> CString::new_(Vec<u8>&& bytes) {
  Option<usize> nul = memchr(0, bytes.as_slice());
  if (nul.is_some()) return Err(NulError(*nul, ::std::move(bytes)));
  return Ok(from_vec_unchecked(::std::move(bytes)));
}

Result<CString, FromVecWithNulError> CString::from_vec_with_nul(Vec<u8> bytes) {
  Option<usize> nul = memchr(0, bytes.as_slice());
  if (nul.is_none())
    return Err(
        FromVecWithNulError(FromBytesWithNulErrorKind::NotNulTerminated, 0, ::std::move(bytes)));
  if (*nul + 1 != bytes.len())
    return Err(
        FromVecWithNulError(FromBytesWithNulErrorKind::InteriorNul, *nul, ::std::move(bytes)));
  return Ok(from_vec_with_nul_unchecked(::std::move(bytes)));
}

CString CString::from_vec_unchecked(Vec<u8> bytes) {
  // Reserving exactly one byte first keeps push from growing a full vector by more than the
  // terminator needs.
  bytes.reserve_exact(1);
  bytes.push(0);
  return from_vec_with_nul_unchecked(::std::move(bytes));
}

CString CString::from_vec_with_nul_unchecked(Vec<u8> bytes) {
  // Only the length is kept from here on, and release passes it to the deallocator as the block
  // size. Capacity must therefore equal length before the vector is taken apart.
  bytes.shrink_to_fit();
  usize len, capacity;
  u8* p = bytes.into_raw_parts(&len, &capacity);
  return CString(p, len);
}

CString CString::from_raw(char* ptr) {
  // The length is measured again from the text, so the first 0 byte must still be where it was
  // when the block was handed out. If C code wrote an earlier one, len_ would be smaller than the
  // block and the later deallocation would get the wrong size.
  return CString(reinterpret_cast<u8*>(ptr), __builtin_strlen(ptr) + 1);
}

Vec<u8> CString::into_bytes() && {
  // The fields are copied out before forget clears them; after that the destructor finds a null
  // pointer and leaves the block to the vector.
  usize n = len_;
  u8* p = ptr_;
  forget();
  // The terminator's byte stays as spare capacity, so the vector knows the true block size: "abc"
  // gives length 3 and capacity 4.
  return Vec<u8>::from_raw_parts(p, n - 1, n);
}

Vec<u8> CString::into_bytes_with_nul() && {
  usize n = len_;
  u8* p = ptr_;
  forget();
  return Vec<u8>::from_raw_parts(p, n, n);
}

Result<string::String, IntoStringError> CString::into_string() && {
  Result<string::String, string::FromUtf8Error> r =
      string::String::from_utf8(::std::move(*this).into_bytes());
  if (r.is_ok()) return Ok(::std::move(r).value());
  string::FromUtf8Error e = ::std::move(r).error();
  // Copied out now because the next statement moves the bytes out of e.
  const core::str::Utf8Error error = e.utf8_error();
  // The vector still has room for the terminator: the same block comes back.
  return Err(IntoStringError(from_vec_unchecked(::std::move(e).into_bytes()), error));
}

void CString::release() {
  // A null pointer means the block was moved away or given up, so there is nothing to free.
  if (ptr_ == nullptr) return;
  // C code that kept the pointer now sees an empty string.
  ptr_[0] = 0;
  __nolm_dealloc(ptr_, len_, 1);
  forget();
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

// Writes `text` and then `n` in decimal as a record of its own, so the
// caller's width and fill do not apply to the number.
core::fmt::Result write_text_and_number(core::fmt::Formatter& f, const Str (&text)[1], usize n) {
  const core::fmt::ArgEntry args[1] = {core::fmt::arg_entry<core::fmt::Display>(n)};
  return f.write_fmt(core::fmt::Arguments{text, 1, args, 1, nullptr, 0});
}

// The length of the well-formed UTF-8 sequence starting at bytes[0]
// (2 to 4), or 0 when none starts there. Stores the decoded character.
usize utf8_sequence(const u8* bytes, usize avail, char32_t* out) {
  // Reads bytes[0] without a check, so avail must be at least 1.
  u8 b0 = bytes[0];
  usize n;
  u8 lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  u32 code;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. They end in
  // the last branch, together with stray continuation bytes and 0xF5 and above.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, since a sequence may be cut off by the end of the string.
  if (avail < n) return 0;
  if (bytes[1] < lo || bytes[1] > hi) return 0;
  // Each continuation byte adds six bits. For C3 A9, code starts as 3 and becomes (3 << 6) | 0x29
  // = 0xE9.
  code = (code << 6) | (bytes[1] & 0x3F);
  for (usize i = 2; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[i] & 0x3F);
  }
  *out = static_cast<char32_t>(code);
  return n;
}

// "\xNN" with lower-case digits.
core::fmt::Result write_hex_escape(core::fmt::Formatter& f, u8 b) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  const char esc[4] = {'\\', 'x', DIGITS[b >> 4], DIGITS[b & 0xF]};
  return f.write_str(Str(esc, 4));
}

// The escape of an ASCII byte that is not printed as itself: a backslash
// and a letter for the usual controls and the quoting characters, else \xNN.
core::fmt::Result write_ascii_escape(core::fmt::Formatter& f, u8 b) {
  static constexpr struct {
    u8 byte;
    char letter;
  } SHORT_ESCAPES[] = {{0, '0'},   {'\t', 't'},  {'\n', 'n'}, {'\r', 'r'},
                       {'"', '"'}, {'\'', '\''}, {'\\', '\\'}};
  for (const auto& e : SHORT_ESCAPES) {
    if (e.byte == b) {
      const char esc[2] = {'\\', e.letter};
      return f.write_str(Str(esc, 2));
    }
  }
  return write_hex_escape(f, b);
}

}  // namespace

// Plain ASCII is not written byte by byte: run_start marks where the unwritten stretch begins, and
// flush writes it in one call when a byte needs escaping or the input ends. For the bytes 'a',
// 0xFF, 'b' the writes are the quote, a, \xff, b and the quote.
core::fmt::Result debug_c_str(CStr s, core::fmt::Formatter& f) {
  Slice<const u8> bytes = s.to_bytes();
  NOLM_TRY(f.write_char(U'"'));
  usize run_start = 0;  // start of the pending stretch of plain ASCII
  auto flush = [&](usize end) {
    // Two escapes in a row, or one at the very start, leave an empty stretch.
    if (end == run_start) return core::fmt::ok();
    return f.write_str(Str(reinterpret_cast<const char*>(bytes.ptr) + run_start, end - run_start));
  };
  usize i = 0;
  while (i < bytes.len) {
    u8 b = bytes.ptr[i];
    bool plain = b >= 0x20 && b <= 0x7E && b != '"' && b != '\'' && b != '\\';
    if (plain) {
      ++i;
      continue;
    }
    // The pending stretch has to go out before the escape to keep the output in order.
    NOLM_TRY(flush(i));
    usize step = 1;
    if (b < 0x80) {
      NOLM_TRY(write_ascii_escape(f, b));
    } else {
      char32_t c;
      usize n = utf8_sequence(bytes.ptr + i, bytes.len - i, &c);
      // Only the one byte is consumed, so decoding resumes at the next. E2 82 41 prints as
      // \xe2\x82A: both bytes of the broken sequence are escaped and the A stays plain.
      if (n == 0) {
        NOLM_TRY(write_hex_escape(f, b));
      } else {
        core::char_::EscapeDebug e = core::char_::escape_debug_ext(c, {true, true, true});
        NOLM_TRY(f.write_str(e.as_str()));
        step = n;
      }
    }
    i += step;
    run_start = i;
  }
  NOLM_TRY(flush(i));
  return f.write_char(U'"');
}

core::fmt::Result display_nul_error(const NulError& e, core::fmt::Formatter& f) {
  static constexpr Str text[1] = {"nul byte found in provided data at position: "};
  return write_text_and_number(f, text, e.nul_position());
}

core::fmt::Result debug_nul_error(const NulError& e, core::fmt::Formatter& f) {
  return f.debug_tuple_field2_finish("NulError", e.nul_position(), e.as_bytes());
}

core::fmt::Result display_from_vec_with_nul_error(const FromVecWithNulError& e,
                                                  core::fmt::Formatter& f) {
  // The position is meaningful only for an interior NUL, so this kind is answered before it is
  // read.
  if (e.kind() == FromBytesWithNulErrorKind::NotNulTerminated)
    return f.write_str("data provided is not nul terminated");
  static constexpr Str text[1] = {"data provided contains an interior nul byte at pos "};
  return write_text_and_number(f, text, e.nul_position());
}

namespace {

// The error kind's Debug form: "InteriorNul(<pos>)" or "NotNulTerminated".
struct KindDebug {
  FromBytesWithNulErrorKind kind;
  usize position;
};

// The formatter passes the value as an untyped pointer, so this function may only be paired with a
// KindDebug, as both DebugRef calls below do.
core::fmt::Result debug_kind(const void* value, core::fmt::Formatter& f) {
  const KindDebug& k = *static_cast<const KindDebug*>(value);
  if (k.kind == FromBytesWithNulErrorKind::NotNulTerminated) return f.write_str("NotNulTerminated");
  return f.debug_tuple_field1_finish("InteriorNul", k.position);
}

}  // namespace

core::fmt::Result debug_from_vec_with_nul_error(const FromVecWithNulError& e,
                                                core::fmt::Formatter& f) {
  // A local is enough because the formatting call that uses its address finishes before this
  // function returns.
  KindDebug kind{e.kind(), e.nul_position()};
  return f.debug_struct_field2_finish("FromVecWithNulError", "error_kind",
                                      core::fmt::DebugRef(&kind, &debug_kind), "bytes",
                                      e.as_bytes());
}

core::fmt::Result display_from_bytes_with_nul_error(FromBytesWithNulError e,
                                                    core::fmt::Formatter& f) {
  if (e.kind() == FromBytesWithNulErrorKind::NotNulTerminated)
    return f.write_str("data provided is not nul terminated");
  static constexpr Str text[1] = {"data provided contains an interior nul byte at byte position "};
  return write_text_and_number(f, text, e.nul_position());
}

core::fmt::Result debug_from_bytes_with_nul_error(FromBytesWithNulError e,
                                                  core::fmt::Formatter& f) {
  KindDebug kind{e.kind(), e.nul_position()};
  return f.debug_struct_field1_finish("FromBytesWithNulError", "kind",
                                      core::fmt::DebugRef(&kind, &debug_kind));
}

core::fmt::Result display_from_bytes_until_nul_error(core::fmt::Formatter& f) {
  return f.write_str("data provided does not contain a nul");
}

core::fmt::Result debug_from_bytes_until_nul_error(core::fmt::Formatter& f) {
  return f.write_str("FromBytesUntilNulError");
}

core::fmt::Result display_into_string_error(core::fmt::Formatter& f) {
  // Uses pad where the other fixed messages use write_str, so the caller's width and fill apply to
  // this text.
  return f.pad("C string contained non-utf8 bytes");
}

core::fmt::Result debug_into_string_error(const IntoStringError& e, core::fmt::Formatter& f) {
  return f.debug_struct_field2_finish("IntoStringError", "inner", e.as_cstring(), "error",
                                      e.utf8_error());
}

}  // namespace nolm::alloc::ffi::c_str
