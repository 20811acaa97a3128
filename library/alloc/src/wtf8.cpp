/*
 * Builds, joins and converts owned WTF-8 text, in which a lone surrogate is stored as three bytes
 * starting with ED. Appending keeps a lead and a following trail from staying separate, except
 * through the unchecked push. The UTF-8 flag is only ever lowered here, so false may be out of
 * date and merely costs a scan, while true must hold because into_string skips the scan on it.
 */
#include "alloc/src/wtf8.h"

#include "core/src/char/utf8.h"
#include "core/src/str/converts.h"
#include "core/src/str/decode_utf16.h"

namespace nolm::alloc::wtf8 {

namespace {

bool is_trail(u32 c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// ED A0-BF xx: the encoding of a surrogate (the caller has checked that
// two more bytes follow).
bool surrogate_at(const u8* b, usize i) {
  // ED also begins U+D000 to U+D7FF, but there the second byte is at most 9F.
  return b[i] == 0xED && b[i + 1] > 0x9F;
}

// Replaces each surrogate's bytes by EF BF BD.
void replace_surrogates(u8* b, usize n) {
  // Written as i + 2 < n because n - 2 would wrap for inputs shorter than two bytes.
  for (usize i = 0; i + 2 < n; ++i) {
    if (surrogate_at(b, i)) {
      b[i] = 0xEF;
      b[i + 1] = 0xBF;
      b[i + 2] = 0xBD;
      i += 2;
    }
  }
}

}  // namespace

Wtf8Buf Wtf8Buf::from_wide(Slice<const u16> units) {
  Wtf8Buf out = with_capacity(units.len);
  auto decoder = core::char_::decode_utf16(units);
  for (auto item = decoder.next(); item.is_some(); item = decoder.next()) {
    if (item->is_ok()) {
      out.push_char(item->value());
    } else {
      // Pairs are already joined by the decoder: this one stays alone.
      out.push_code_point_unchecked(
          CodePoint::from_u32_unchecked(item->error().unpaired_surrogate()));
    }
  }
  return out;
}

// A length at or past the end returns before the boundary check, so it cannot panic.
void Wtf8Buf::truncate(usize new_len, const Location& loc) {
  if (new_len >= len()) return;
  if (!as_slice().is_code_point_boundary(new_len)) {
    core::wtf8::slice_error_fail(as_slice(), 0, new_len, loc);
  }
  bytes_.truncate(new_len);
}

void Wtf8Buf::push_char(char32_t c) {
  push_code_point_unchecked(CodePoint::from_char(c));
}

void Wtf8Buf::push_code_point_unchecked(CodePoint cp) {
  u8 buf[4];
  const usize n = core::char_::encode_utf8_raw_unchecked(static_cast<char32_t>(cp.to_u32()), buf);
  bytes_.extend_from_slice(Slice<const u8>(buf, n));
  if (cp.is_surrogate()) is_known_utf8_ = false;
}

Option<u16> Wtf8Buf::final_lead_surrogate() const {
  const usize n = len();
  if (n < 3) return None;
  const u8* b = bytes_.data() + n - 3;
  if (b[0] != 0xED || b[1] < 0xA0 || b[1] > 0xAF) return None;
  // ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = 0xD800. Second bytes B0 to BF are trails and were
  // refused above.
  return static_cast<u16>(0xD000 | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
}

void Wtf8Buf::push(CodePoint cp) {
  const u32 c = cp.to_u32();
  if (is_trail(c)) {
    if (Option<u16> lead = final_lead_surrogate(); lead.is_some()) {
      // The lead's three bytes must go first, as the joined character is encoded anew in four.
      bytes_.truncate(len() - 3);
      // Lead D83D and trail DE00 give 0x10000 + (0xF400 | 0x200) = 0x1F600.
      const u32 joined = 0x10000 + ((static_cast<u32>(*lead - 0xD800) << 10) | (c - 0xDC00));
      push_char(static_cast<char32_t>(joined));
      return;
    }
  }
  push_code_point_unchecked(cp);
}

void Wtf8Buf::push_wtf8(Wtf8 other) {
  const Slice<const u8> b = other.bytes;
  // A trail surrogate at the start of `other` joins a lead at our end.
  if (b.len >= 3 && b.ptr[0] == 0xED && b.ptr[1] >= 0xB0 && final_lead_surrogate().is_some()) {
    const u32 trail = 0xD000 | ((b.ptr[1] & 0x3F) << 6) | (b.ptr[2] & 0x3F);
    // push sees the same lead again and joins it, so only the bytes after the first three remain
    // to be copied.
    push(CodePoint::from_u32_unchecked(trail));
    bytes_.extend_from_slice(b.slice_unchecked(3, b.len));
  } else {
    bytes_.extend_from_slice(b);
  }
  if (!other.is_known_utf8()) is_known_utf8_ = false;
}

Result<string::String, Wtf8Buf> Wtf8Buf::into_string() && {
  if (is_known_utf8_ || as_slice().next_surrogate(0).is_none()) {
    return Ok(string::String::from_utf8_unchecked(::std::move(bytes_)));
  }
  // The bytes have not been moved out on this path, so the caller gets the whole buffer back.
  return Err(::std::move(*this));
}

string::String Wtf8Buf::into_string_lossy() && {
  if (!is_known_utf8_) replace_surrogates(bytes_.data(), bytes_.len());
  return string::String::from_utf8_unchecked(::std::move(bytes_));
}

Wtf8Buf to_owned(Wtf8 w) {
  return Wtf8Buf::from_bytes_unchecked(Vec<u8>::from(w.bytes));
}

string::CowStr to_string_lossy(Wtf8 w) {
  if (w.next_surrogate(0).is_none()) {
    // Nothing is copied here: the result refers to the bytes of w, which must outlive it.
    return string::CowStr::borrowed(core::str::from_utf8_unchecked(w.bytes));
  }
  Vec<u8> copy = Vec<u8>::from(w.bytes);
  replace_surrogates(copy.data(), copy.len());
  return string::CowStr::owned(string::String::from_utf8_unchecked(::std::move(copy)));
}

rc::Rc<BoxedWtf8> into_rc(Wtf8 w) {
  return rc::Rc<BoxedWtf8>::new_(BoxedWtf8(boxed::BoxedBytes::copy_of(w.bytes)));
}

sync::Arc<BoxedWtf8> into_arc(Wtf8 w) {
  return sync::Arc<BoxedWtf8>::new_(BoxedWtf8(boxed::BoxedBytes::copy_of(w.bytes)));
}

}  // namespace nolm::alloc::wtf8
