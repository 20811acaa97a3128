// A little-endian reader over a byte slice that fails softly.
//
// Every read checks the bounds first. A read past the end returns 0 (or an
// empty slice), leaves the position at the end and sets `failed`, which
// stays set; callers check it once after a group of reads instead of after
// each one. LEB128 numbers longer than 10 bytes are a failure too. Nothing
// here can read outside the slice, whatever the bytes say.
#pragma once

#include "core/src/primitive.h"
#include "core/src/slice/slice.h"

namespace nolm::std::backtrace_engine::symbolize::reader {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the reader loads values in place");

class Reader {
 public:
  Reader() = default;
  explicit Reader(Slice<const u8> data) : data_(data) {}

  usize pos() const { return pos_; }
  usize remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ >= data_.size(); }
  bool failed() const { return failed_; }
  Slice<const u8> data() const { return data_; }
  void fail() {
    failed_ = true;
    pos_ = data_.size();
  }

  void seek(usize pos) {
    if (pos > data_.size()) {
      fail();
      return;
    }
    pos_ = pos;
  }
  void skip(u64 n) {
    if (n > remaining()) {
      fail();
      return;
    }
    pos_ += static_cast<usize>(n);
  }

  u8 u8_() {
    if (pos_ >= data_.size()) {
      fail();
      return 0;
    }
    return data_.data()[pos_++];
  }
  u16 u16_() { return static_cast<u16>(fixed(2)); }
  u32 u24_() { return static_cast<u32>(fixed(3)); }
  u32 u32_() { return static_cast<u32>(fixed(4)); }
  u64 u64_() { return fixed(8); }
  // An unsigned value of `size` bytes (1, 2, 4 or 8; anything else fails).
  u64 sized(u8 size) {
    if (size != 1 && size != 2 && size != 4 && size != 8) {
      fail();
      return 0;
    }
    return fixed(size);
  }
  // A section offset: 8 bytes in 64-bit DWARF, else 4.
  u64 offset(bool dwarf64) { return dwarf64 ? u64_() : u32_(); }

  u64 uleb() {
    // One byte is the common case (small codes, lengths and indices).
    if (pos_ < data_.size() && (data_.data()[pos_] & 0x80) == 0) return data_.data()[pos_++];
    u64 result = 0;
    for (unsigned shift = 0; shift < 70; shift += 7) {
      u8 byte = u8_();
      if (failed_) return 0;
      if (shift < 64) result |= static_cast<u64>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return result;
    }
    fail();
    return 0;
  }
  // Steps over a LEB128 number (signed or unsigned) without decoding it.
  void skip_leb() {
    const u8* p = data_.data() + pos_;
    const usize n = remaining() < 10 ? remaining() : 10;
    for (usize i = 0; i < n; ++i) {
      if ((p[i] & 0x80) == 0) {
        pos_ += i + 1;
        return;
      }
    }
    fail();
  }
  i64 sleb() {
    u64 result = 0;
    unsigned shift = 0;
    u8 byte = 0;
    do {
      if (shift >= 70) {
        fail();
        return 0;
      }
      byte = u8_();
      if (failed_) return 0;
      if (shift < 64) result |= static_cast<u64>(byte & 0x7f) << shift;
      shift += 7;
    } while (byte & 0x80);
    if (shift < 64 && (byte & 0x40)) result |= ~u64{0} << shift;
    return static_cast<i64>(result);
  }

  Slice<const u8> bytes(u64 n) {
    if (n > remaining()) {
      fail();
      return {};
    }
    Slice<const u8> out(data_.data() + pos_, static_cast<usize>(n));
    pos_ += static_cast<usize>(n);
    return out;
  }
  // A NUL-terminated string, without its NUL; a missing NUL fails.
  Slice<const u8> cstr() {
    const u8* start = data_.data() + pos_;
    usize n = remaining();
    const void* nul = n == 0 ? nullptr : __builtin_memchr(start, 0, n);
    if (nul == nullptr) {
      fail();
      return {};
    }
    usize len = static_cast<usize>(static_cast<const u8*>(nul) - start);
    pos_ += len + 1;
    return Slice<const u8>(start, len);
  }

  // A DWARF initial length: 4 bytes, or 0xffffffff and 8 bytes (64-bit).
  u64 initial_length(bool* dwarf64) {
    u32 l = u32_();
    if (l == 0xffffffffu) {
      *dwarf64 = true;
      return u64_();
    }
    *dwarf64 = false;
    if (l >= 0xfffffff0u) fail();
    return l;
  }

 private:
  u64 fixed(usize n) {
    if (remaining() < n) {
      fail();
      return 0;
    }
    const u8* p = data_.data() + pos_;
    pos_ += n;
    // The sections are little-endian, as is the machine.
    switch (n) {
      case 1:
        return *p;
      case 2: {
        u16 v;
        __builtin_memcpy(&v, p, 2);
        return v;
      }
      case 4: {
        u32 v;
        __builtin_memcpy(&v, p, 4);
        return v;
      }
      case 8: {
        u64 v;
        __builtin_memcpy(&v, p, 8);
        return v;
      }
      default: {
        u64 v = 0;
        for (usize i = 0; i < n; ++i) v |= static_cast<u64>(p[i]) << (8 * i);
        return v;
      }
    }
  }

  Slice<const u8> data_;
  usize pos_ = 0;
  bool failed_ = false;
};

// The NUL-terminated string at `offset` of `table`; none when out of range
// or unterminated.
inline bool cstr_at(Slice<const u8> table, u64 offset, Slice<const u8>* out) {
  if (offset >= table.size()) return false;
  Reader r(table);
  r.seek(static_cast<usize>(offset));
  *out = r.cstr();
  return !r.failed();
}

}  // namespace nolm::std::backtrace_engine::symbolize::reader
