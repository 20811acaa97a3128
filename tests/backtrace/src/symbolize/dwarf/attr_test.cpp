// Stepping over an attribute value (`skip_attr`, the function-tree walk's
// fast path) against decoding it (`read_attr`): on the same bytes, for
// every form in every unit shape, both end at the same position and fail
// on the same input.
#include "backtrace/src/symbolize/dwarf/attr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace dwarf = nolm::std::backtrace_engine::symbolize::dwarf;
using dwarf::attr::Reader;

// Every form the reader knows, one it does not, and the indirect form.
const std::vector<uint16_t> FORMS = {
    0x01, 0x03, 0x04, 0x05, 0x06,   0x07,   0x08,   0x09,   0x0a, 0x0b,   0x0c, 0x0d, 0x0e,
    0x0f, 0x10, 0x11, 0x12, 0x13,   0x14,   0x15,   0x16,   0x17, 0x18,   0x19, 0x1a, 0x1b,
    0x1c, 0x1d, 0x1e, 0x1f, 0x20,   0x21,   0x22,   0x23,   0x24, 0x25,   0x26, 0x27, 0x28,
    0x29, 0x2a, 0x2b, 0x2c, 0x1f01, 0x1f02, 0x1f20, 0x1f21, 0x02, 0x7777,
};

// Bytes that exercise the variable forms: LEB128 continuations, NULs for
// strings, small lengths for blocks and small form codes for the indirect
// form.
std::vector<uint8_t> random_bytes(std::mt19937_64& rng) {
  std::vector<uint8_t> out(rng() % 40);
  for (uint8_t& b : out) {
    switch (rng() % 4) {
      case 0:
        b = static_cast<uint8_t>(0x80 | rng());
        break;
      case 1:
        b = 0;
        break;
      case 2:
        b = static_cast<uint8_t>(rng() % 0x30);
        break;
      default:
        b = static_cast<uint8_t>(rng());
        break;
    }
  }
  return out;
}

}  // namespace

TEST(DwarfAttr, SkippingAValueEndsWhereReadingItDoes) {
  std::mt19937_64 rng(0xa77);
  size_t failures = 0;
  size_t variable = 0;
  for (int i = 0; i < 200000; ++i) {
    dwarf::Unit unit;
    unit.addr_size = rng() % 2 ? 8 : 4;
    unit.dwarf64 = rng() % 3 == 0;
    unit.version = static_cast<uint16_t>(2 + rng() % 4);
    dwarf::AttrSpec spec{};
    spec.form = FORMS[rng() % FORMS.size()];
    spec.size = static_cast<int16_t>(dwarf::attr::form_size(spec.form, unit));
    spec.implicit_const = static_cast<int64_t>(rng());
    const std::vector<uint8_t> bytes = random_bytes(rng);
    const nolm::Slice<const nolm::u8> data(bytes.data(), bytes.size());
    // From a random starting point, after a first value, as in an entry.
    const size_t start = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
    Reader read(data);
    Reader skip(data);
    read.seek(start);
    skip.seek(start);
    (void)dwarf::attr::read_attr(read, spec.form, unit, spec.implicit_const);
    dwarf::attr::skip_attr(skip, spec, unit);
    ASSERT_EQ(read.failed(), skip.failed()) << "form 0x" << std::hex << spec.form << " case " << i;
    ASSERT_EQ(read.pos(), skip.pos()) << "form 0x" << std::hex << spec.form << " case " << i;
    failures += read.failed();
    variable += spec.size < 0;
  }
  // Both outcomes and both kinds of form were met often.
  EXPECT_GT(failures, 20000u);
  EXPECT_LT(failures, 180000u);
  EXPECT_GT(variable, 20000u);
}
