// The section reader's loads (fixed-size values read in place, LEB128 with
// its one-byte shortcut, stepping over a LEB128 number) against a plain
// byte-by-byte reading of the same bytes: the same values, positions and
// failures for random sequences of reads over random buffers.
#include "backtrace/src/symbolize/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using nolm::std::backtrace_engine::symbolize::reader::Reader;

// The reference: every read byte by byte, failing at the end of the data.
struct Plain {
  const std::vector<uint8_t>& data;
  size_t pos = 0;
  bool failed = false;

  void fail() {
    failed = true;
    pos = data.size();
  }
  uint64_t fixed(size_t n) {
    if (data.size() - pos < n) {
      fail();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
  // LEB128 of at most 10 bytes; `sign` extends the last byte's sign bit.
  uint64_t leb(bool sign) {
    uint64_t result = 0;
    unsigned shift = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos >= data.size()) {
        fail();
        return 0;
      }
      uint8_t b = data[pos++];
      if (shift < 64) result |= static_cast<uint64_t>(b & 0x7f) << shift;
      shift += 7;
      if ((b & 0x80) == 0) {
        if (sign && shift < 64 && (b & 0x40)) result |= ~uint64_t{0} << shift;
        return result;
      }
    }
    fail();
    return 0;
  }
};

}  // namespace

TEST(SymbolizeReader, LoadsAgreeWithAByteByByteReading) {
  std::mt19937_64 rng(0x7eade7);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(rng() % 48);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0x80 | rng() : rng());
    Reader r(nolm::Slice<const nolm::u8>(bytes.data(), bytes.size()));
    Plain p{bytes};
    for (int step = 0; step < 12 && !p.failed; ++step) {
      const int op = static_cast<int>(rng() % 8);
      uint64_t got = 0;
      uint64_t want = 0;
      switch (op) {
        case 0:
          got = r.u8_();
          want = p.fixed(1);
          break;
        case 1:
          got = r.u16_();
          want = p.fixed(2);
          break;
        case 2:
          got = r.u24_();
          want = p.fixed(3);
          break;
        case 3:
          got = r.u32_();
          want = p.fixed(4);
          break;
        case 4:
          got = r.u64_();
          want = p.fixed(8);
          break;
        case 5:
          got = r.uleb();
          want = p.leb(false);
          break;
        case 6:
          got = static_cast<uint64_t>(r.sleb());
          want = p.leb(true);
          break;
        default:
          r.skip_leb();
          (void)p.leb(false);
          break;
      }
      ASSERT_EQ(got, want) << "round " << round << " step " << step << " op " << op;
      ASSERT_EQ(r.pos(), p.pos) << "round " << round << " step " << step << " op " << op;
      ASSERT_EQ(r.failed(), p.failed) << "round " << round << " step " << step << " op " << op;
    }
  }
}
