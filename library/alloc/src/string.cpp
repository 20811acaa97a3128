/*
 * Builds and converts owned UTF-8 text, and keeps every string valid by checking or repairing
 * input before it is stored. Byte input is validated as a whole or walked as chunks of a valid run
 * plus an invalid part. UTF-16 input goes through one decoder fed by interchangeable unit sources,
 * and each decoded character is appended with `push`. Strict conversions stop at the first error,
 * while lossy ones write U+FFFD and carry on. The copy-on-write text stays a view of the caller's
 * bytes until an edit needs its own storage.
 */
#include "alloc/src/string.h"

#include "core/src/char/scalar.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/vocabulary.h"
#include "core/src/panicking.h"
#include "core/src/str/converts.h"
#include "core/src/str/decode_utf16.h"
#include "core/src/str/lossy.h"
#include "core/src/str/validations.h"

namespace nolm::alloc::string {

String String::with_capacity(usize capacity) {
  return String(Vec<u8>::with_capacity(capacity));
}

String String::from(Str s) {
  return String(Vec<u8>::from(s));
}

String String::from_chars(Slice<const char32_t> chars) {
  String s;
  s.reserve(chars.len);
  for (char32_t c : chars) s.push(c);
  return s;
}

void String::push_str(Str s) {
  vec_.extend_from_slice(Slice<const u8>(s.bytes(), s.len));
}

void String::push(char32_t c) {
  // The encoder below does no checking, so surrogates and values above U+10FFFF must be stopped
  // here or the bytes would no longer be UTF-8.
  core::char_::check_scalar_value(c);
  u8 buf[4];
  usize n = core::char_::encode_utf8_raw_unchecked(c, buf);
  if (n == 1) {
    vec_.push(buf[0]);
  } else {
    vec_.extend_from_slice(Slice<const u8>(buf, n));
  }
}

void String::truncate(usize new_len, const Location& loc) {
  if (new_len >= len()) return;
  if (!is_char_boundary(new_len))
    core::panicking::panic("assertion failed: is_char_boundary(new_len)", loc);
  vec_.truncate(new_len);
}

BoxedStr String::into_boxed_str() && {
  // Capacity must equal length before the block is handed over, because `BoxedStr` stores no
  // capacity and frees the block using its length as the size.
  vec_.shrink_to_fit();
  usize len, capacity;
  u8* p = vec_.into_raw_parts(&len, &capacity);
  return BoxedStr::from_raw_parts(p, len);
}

// ---------------------------------------------------------------------------
// From bytes

namespace {

// U+FFFD REPLACEMENT CHARACTER.
constexpr Str REPLACEMENT = "\xEF\xBF\xBD";

// Appends every chunk's valid run, and U+FFFD after each non-empty invalid
// part.
void push_lossy_chunks(String& out, core::str::Utf8Chunks chunks) {
  // The chunks are taken by value and iteration resumes where they stand, so `from_utf8_lossy` can
  // pass an iterator whose first chunk it has already used.
  for (const core::str::Utf8Chunk& chunk : chunks) {
    out.push_str(chunk.valid());
    if (!chunk.invalid().is_empty()) out.push_str(REPLACEMENT);
  }
}

}  // namespace

Result<String, FromUtf8Error> String::from_utf8(Vec<u8> bytes) {
  Result<Unit, Utf8Error> r = core::str::validations::run_utf8_validation(bytes.as_slice());
  // The vector moves into the error only on this path; on success the same allocation becomes the
  // string.
  if (r.is_err()) return Err(FromUtf8Error(::std::move(bytes), r.error()));
  return Ok(String(::std::move(bytes)));
}

CowStr String::from_utf8_lossy(Slice<const u8> bytes) {
  core::str::Utf8Chunks chunks(bytes);
  Option<core::str::Utf8Chunk> first = chunks.next();
  // No chunk at all means the input was empty.
  if (first.is_none()) return CowStr::borrowed(Str());
  if (first->invalid().is_empty()) {
    // The first chunk reached the end: the whole input is valid.
    return CowStr::borrowed(first->valid());
  }
  // Only a starting size: an invalid byte can grow to three. The bytes 61 FF 62 become 61 EF BF BD
  // 62, so 3 bytes turn into 5 and the string reallocates.
  String res = with_capacity(bytes.len);
  res.push_str(first->valid());
  // Unconditional, since the early return above has ruled out an empty invalid part.
  res.push_str(REPLACEMENT);
  push_lossy_chunks(res, chunks);
  return CowStr::owned(::std::move(res));
}

String String::from_utf8_lossy_owned(Vec<u8> bytes) {
  // `lossy` may be a view into `bytes`, so the vector must stay in place until the owned case is
  // settled. A borrowed result means that all of it is valid, which is what allows the unchecked
  // conversion.
  CowStr lossy = from_utf8_lossy(bytes.as_slice());
  if (lossy.is_owned()) return ::std::move(lossy).into_owned();
  return from_utf8_unchecked(::std::move(bytes));
}

String FromUtf8Error::into_utf8_lossy() && {
  const Slice<const u8> all = bytes_.as_slice();
  const usize valid_up_to = error_.valid_up_to();
  String res = String::with_capacity(all.len);
  res.push_str(core::str::from_utf8_unchecked(all.slice_unchecked(0, valid_up_to)));
  push_lossy_chunks(res, core::str::Utf8Chunks(all.slice_unchecked(valid_up_to, all.len)));
  Vec<u8> released = ::std::move(bytes_);  // freed here, not with the error
  return res;
}

core::fmt::Result display_from_utf8_error(const FromUtf8Error& e, core::fmt::Formatter& f) {
  return core::fmt::Display<Utf8Error>::fmt(e.utf8_error(), f);
}

core::fmt::Result debug_from_utf8_error(const FromUtf8Error& e, core::fmt::Formatter& f) {
  const Slice<const u8> bytes = e.as_bytes();
  return f.debug_struct_field2_finish("FromUtf8Error", "bytes", bytes, "error", e.utf8_error());
}

// ---------------------------------------------------------------------------
// From UTF-16

namespace {

using core::char_::decode::ByteOrder;
using core::char_::decode::DecodeUtf16;
using core::char_::decode::Utf16Bytes;
using core::char_::decode::Utf16Units;

// Units read straight from a 2-byte-aligned byte span in the machine's
// (little-endian) order.
class AlignedLeUnits {
 public:
  using AliasedUnit = u16 __attribute__((may_alias));

  // Halving the length drops an odd last byte, so 5 bytes give 2 units; the callers deal with that
  // byte themselves.
  explicit AlignedLeUnits(Slice<const u8> bytes)
      : cur_(reinterpret_cast<const AliasedUnit*>(bytes.ptr)), end_(cur_ + bytes.len / 2) {}
  Option<u16> next() {
    if (cur_ == end_) return None;
    return static_cast<u16>(*cur_++);
  }
  usize size_lower() const { return static_cast<usize>(end_ - cur_); }

 private:
  // The may_alias type lets byte storage be read as 16-bit units without breaking the strict
  // aliasing rule.
  const AliasedUnit* cur_;
  const AliasedUnit* end_;
};
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the aligned path reads native units");

// A clear lowest address bit means 2-byte alignment, which `AlignedLeUnits` needs to dereference
// its pointer.
inline bool is_unit_aligned(Slice<const u8> bytes) {
  return (reinterpret_cast<uintptr_t>(bytes.ptr) & 1) == 0;
}

// Strict decoding into a string of the given starting capacity; the
// partial string is released on failure.
template <class Source>
Result<String, FromUtf16Error> decode_strict(Source units, usize capacity) {
  String out = String::with_capacity(capacity);
  DecodeUtf16<Source> decoder(::std::move(units));
  while (true) {
    Option<Result<char32_t, core::char_::DecodeUtf16Error>> c = decoder.next();
    if (c.is_none()) return Ok(::std::move(out));
    if (c->is_err()) return Err(FromUtf16Error{});
    out.push(c->value());
  }
}

// Lossy decoding; the starting capacity is the decoder's lower bound.
template <class Source>
String decode_lossy(Source units) {
  DecodeUtf16<Source> decoder(::std::move(units));
  // Asked of the decoder because `units` has been moved from, and before the first `next` consumes
  // anything.
  String out = String::with_capacity(decoder.size_lower());
  while (true) {
    Option<Result<char32_t, core::char_::DecodeUtf16Error>> c = decoder.next();
    if (c.is_none()) return out;
    out.push(c->is_ok() ? c->value() : char32_t(0xFFFD));
  }
}

Result<String, FromUtf16Error> from_utf16_bytes(Slice<const u8> bytes, ByteOrder order) {
  if (bytes.len % 2 != 0) return Err(FromUtf16Error{});
  // The direct path starts with one byte per unit, so 6 bytes reserve 3. Big-endian or misaligned
  // input is assembled from byte pairs and starts with no capacity.
  if (order == ByteOrder::Little && is_unit_aligned(bytes))
    return decode_strict(AlignedLeUnits(bytes), bytes.len / 2);
  return decode_strict(Utf16Bytes(bytes, order), 0);
}

String from_utf16_bytes_lossy(Slice<const u8> bytes, ByteOrder order) {
  String out = order == ByteOrder::Little && is_unit_aligned(bytes)
                   ? decode_lossy(AlignedLeUnits(bytes))
                   : decode_lossy(Utf16Bytes(bytes, order));
  // The odd byte comes last, after all whole units. Aligned little-endian 41 00 42 decodes one
  // unit to "A", then gains U+FFFD.
  if (bytes.len % 2 != 0) out.push_str(REPLACEMENT);
  return out;
}

}  // namespace

Result<String, FromUtf16Error> String::from_utf16(Slice<const u16> units) {
  // The unit count never exceeds the output of valid input: a single unit encodes to 1 to 3 bytes
  // and a surrogate pair to 4.
  return decode_strict(Utf16Units(units), units.len);
}

String String::from_utf16_lossy(Slice<const u16> units) {
  return decode_lossy(Utf16Units(units));
}

Result<String, FromUtf16Error> String::from_utf16le(Slice<const u8> bytes) {
  return from_utf16_bytes(bytes, ByteOrder::Little);
}

Result<String, FromUtf16Error> String::from_utf16be(Slice<const u8> bytes) {
  return from_utf16_bytes(bytes, ByteOrder::Big);
}

String String::from_utf16le_lossy(Slice<const u8> bytes) {
  return from_utf16_bytes_lossy(bytes, ByteOrder::Little);
}

String String::from_utf16be_lossy(Slice<const u8> bytes) {
  return from_utf16_bytes_lossy(bytes, ByteOrder::Big);
}

core::fmt::Result display_from_utf16_error(core::fmt::Formatter& f) {
  return f.pad("invalid utf-16: lone surrogate found");
}

core::fmt::Result debug_from_utf16_error(core::fmt::Formatter& f) {
  return f.write_str("FromUtf16Error(())");
}

// ---------------------------------------------------------------------------
// CowStr

String& CowStr::to_mut() {
  // The copy happens at most once; later calls return the same owned string.
  if (!is_owned_) {
    owned_ = String::from(borrowed_);
    borrowed_ = Str();
    is_owned_ = true;
  }
  return owned_;
}

void CowStr::push_str(Str s) {
  // This also catches an owned string that is empty: it turns back into a borrowed view, so the
  // bytes of `s` must then outlive this object.
  if (is_empty()) {
    *this = CowStr::borrowed(s);
    return;
  }
  if (s.is_empty()) return;
  if (!is_owned_) {
    // Sized for both halves so that the append at the end needs no second allocation: "ab" plus
    // "cde" reserves 5.
    String joined = String::with_capacity(borrowed_.len + s.len);
    joined.push_str(borrowed_);
    owned_ = ::std::move(joined);
    borrowed_ = Str();
    is_owned_ = true;
  }
  owned_.push_str(s);
}

}  // namespace nolm::alloc::string
