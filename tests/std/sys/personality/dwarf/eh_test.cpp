// The LSDA reader on hand-assembled byte arrays: call-site search and
// actions, every call-site format, every pointer encoding of the landing-pad
// base, and the tables it must refuse.
#include "std/src/sys/personality/dwarf/eh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using nolm::u8;
using nolm::usize;
using namespace nolm::std::sys::personality::dwarf;
using eh::EHAction;
using eh::EHContext;
using Kind = EHAction::Kind;

// The function start and the two bases lie far apart, so a wrong result shows which base was
// added.
constexpr usize FUNC = 0x40000;
constexpr usize TEXT_BASE = 0x7000000;
constexpr usize DATA_BASE = 0x9000000;

// The context's environment pointer decides whether a base exists: null makes both callbacks
// return 0, which stands for an absent base.
usize text_base(void* env) {
  return env ? TEXT_BASE : 0;
}
usize data_base(void* env) {
  return env ? DATA_BASE : 0;
}
// Its address serves as the non-null environment pointer; the value is not read.
int bases_present = 1;

// Builds the context for one lookup. Passing bases = false hands the callbacks a null environment,
// so text and data base both come out as 0.
EHContext context_at(usize ip, usize func = FUNC, bool bases = true) {
  return {ip, func, &text_base, &data_base, bases ? &bases_present : nullptr};
}

// Builds a table byte by byte. Each method appends to v and returns the object, so calls chain in
// the order of the encoded fields.
struct Bytes {
  std::vector<u8> v;
  Bytes& byte(unsigned b) {
    v.push_back(u8(b));
    return *this;
  }
  // Emits seven bits at a time, lowest first, with the top bit set while more follow: 300 becomes
  // AC 02. The loop tests at its end so that 0 still produces one byte.
  Bytes& uleb(uint64_t x) {
    do {
      u8 b = x & 0x7F;
      x >>= 7;
      v.push_back(x ? b | 0x80 : b);
    } while (x);
    return *this;
  }
  Bytes& sleb(int64_t x) {
    for (;;) {
      u8 b = x & 0x7F;
      x >>= 7;
      // Encoding may stop when what is left is pure sign and bit 6 of this byte agrees with it,
      // since the reader extends from that bit. So -64 is the single byte 40, but 64 needs C0 00,
      // because 40 alone would read as negative.
      bool done = (x == 0 && !(b & 0x40)) || (x == -1 && (b & 0x40));
      v.push_back(done ? b : b | 0x80);
      if (done) return *this;
    }
  }
  template <class T>
  Bytes& raw(T x) {
    // The width written is that of T, so callers cast to pick the field size. The bytes keep the
    // host's order.
    u8 tmp[sizeof(T)];
    std::memcpy(tmp, &x, sizeof(T));
    v.insert(v.end(), tmp, tmp + sizeof(T));
    return *this;
  }
  Bytes& append(const Bytes& o) {
    v.insert(v.end(), o.v.begin(), o.v.end());
    return *this;
  }
  // A value in a call-site format.
  Bytes& value(u8 format, uint64_t x) {
    // Signed and unsigned formats of one width share a case because truncation leaves the same
    // bytes; the sign matters only to the reader. A format without a width still gets bytes, so
    // its refusal is not due to a missing record.
    switch (format) {
      case 0x00:
      case 0x04:
      case 0x0C:
        return raw(uint64_t(x));
      case 0x01:
        return uleb(x);
      case 0x02:
      case 0x0A:
        return raw(uint16_t(x));
      case 0x03:
      case 0x0B:
        return raw(uint32_t(x));
      case 0x09:
        return sleb(int64_t(x));
      default:
        return raw(uint64_t(x));  // a format the reader must refuse
    }
  }
};

// An LSDA without landing-pad base and type table, call sites in `format`.
struct Site {
  // Start and pad are offsets, from the function start and from the landing-pad base. Action is 0
  // for none, otherwise the action record's byte offset plus one.
  uint64_t start, len, pad, action;
};
Bytes lsda(u8 format, std::vector<Site> sites, const Bytes& actions = {}) {
  Bytes table;
  for (const Site& s : sites)
    table.value(format, s.start).value(format, s.len).value(format, s.pad).uleb(s.action);
  Bytes out;
  // Layout: FF for no landing-pad base, which makes pads relative to the function start, FF for no
  // type table, the call-site format, the table's length in bytes, the table, the actions. The
  // length is what locates the action table, so it must match exactly.
  out.byte(0xFF).byte(0xFF).byte(format).uleb(table.v.size()).append(table).append(actions);
  return out;
}

nolm::core::result::Result<EHAction, nolm::Unit> find(const Bytes& b, usize ip, usize func = FUNC) {
  return eh::find_eh_action(b.v.data(), context_at(ip, func));
}

// Kinds are compared as integers so that gtest can print them. The ASSERT keeps the value from
// being read when the lookup failed.
void expect_action(const Bytes& b, usize ip, EHAction want) {
  auto got = find(b, ip);
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(int(got.value().kind), int(want.kind));
  EXPECT_EQ(got.value().pad, want.pad);
}

TEST(FindEhAction, NullLsdaIsNoAction) {
  auto got = eh::find_eh_action(nullptr, context_at(FUNC + 4));
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(int(got.value().kind), int(Kind::None));
}

TEST(FindEhAction, SearchesTheSortedCallSiteTable) {
  // Two records: [0x10, 0x20) cleanup at +0x80, [0x30, 0x38) no pad.
  Bytes b = lsda(0x01, {{0x10, 0x10, 0x80, 0}, {0x30, 0x8, 0, 0}});
  struct Case {
    usize ip;
    EHAction want;
  } cases[] = {
      {FUNC + 0x0F, {Kind::Terminate, 0}},          // before the first record
      {FUNC + 0x10, {Kind::Cleanup, FUNC + 0x80}},  // first byte
      {FUNC + 0x1F, {Kind::Cleanup, FUNC + 0x80}},  // last byte
      {FUNC + 0x20, {Kind::Terminate, 0}},          // the gap between records
      {FUNC + 0x34, {Kind::None, 0}},               // landing pad 0
      {FUNC + 0x38, {Kind::Terminate, 0}},          // past the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip - FUNC);
    expect_action(b, c.ip, c.want);
  }
}

TEST(FindEhAction, ActionRecordsChooseCleanupCatchOrFilter) {
  // Action table: record at offset 0 filter 0, offset 2 filter +1,
  // offset 4 filter -1, offset 6 filter +300 (two-byte SLEB128).
  Bytes actions;
  // Each record is a filter followed by the offset of the next record, here always 0 to end the
  // chain.
  actions.sleb(0).sleb(0).sleb(1).sleb(0).sleb(-1).sleb(0).sleb(300).sleb(0);
  struct Case {
    // The action is the record's offset plus one: 3 leads to offset 2 with filter 1, a catch; 5
    // leads to offset 4 with filter -1, a filter; 7 leads to offset 6 with filter 300, again a
    // catch.
    uint64_t action;
    Kind kind;
  } cases[] = {{0, Kind::Cleanup},
               {1, Kind::Cleanup},
               {3, Kind::Catch},
               {5, Kind::Filter},
               {7, Kind::Catch}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Bytes b = lsda(0x01, {{0, 0x10, 0x40, c.action}}, actions);
    expect_action(b, FUNC + 8, {c.kind, FUNC + 0x40});
  }
}

TEST(FindEhAction, ReadsEveryCallSiteFormat) {
  for (u8 format : {0x00, 0x01, 0x02, 0x03, 0x04, 0x09, 0x0A, 0x0B, 0x0C}) {
    SCOPED_TRACE(int(format));
    // Large enough that a wrong width or a lost ULEB128 byte shows.
    Bytes b = lsda(format, {{0x100, 0x200, 0x1234, 0}, {0x300, 0x100, 0x2345, 0}});
    expect_action(b, FUNC + 0x150, {Kind::Cleanup, FUNC + 0x1234});
    // 0x3FF is the last byte of the second record, [0x300, 0x400). The reader gets there only if
    // it stepped over the first record with the right width.
    expect_action(b, FUNC + 0x3FF, {Kind::Cleanup, FUNC + 0x2345});
    expect_action(b, FUNC + 0x400, {Kind::Terminate, 0});
  }
}

TEST(FindEhAction, SignedCallSiteFormatsSignExtend) {
  // A negative landing-pad offset from a base above the function.
  Bytes b;
  // The base lies 0x1000 above the function so that a pad of -0x800 still lands inside it, at FUNC
  // + 0x800. Read without its sign, the two-byte value would be 0xF800 and the pad far beyond.
  b.byte(0x00).raw(uint64_t(FUNC + 0x1000));  // absolute landing-pad base
  b.byte(0xFF).byte(0x0A);
  Bytes table;
  table.raw(int16_t(0)).raw(int16_t(0x10)).raw(int16_t(-0x800)).uleb(0);
  b.uleb(table.v.size()).append(table);
  expect_action(b, FUNC + 4, {Kind::Cleanup, FUNC + 0x800});

  Bytes s;
  s.byte(0x00).raw(uint64_t(FUNC + 0x1000)).byte(0xFF).byte(0x09);
  Bytes t;
  t.sleb(0).sleb(0x10).sleb(-0x800).uleb(0);
  s.uleb(t.v.size()).append(t);
  expect_action(s, FUNC + 4, {Kind::Cleanup, FUNC + 0x800});
}

TEST(FindEhAction, RefusesCallSiteFormatsWithoutAWidth) {
  for (u8 format : {0x05, 0x06, 0x07, 0x08, 0x0D, 0x0E, 0x0F}) {
    SCOPED_TRACE(int(format));
    // The record covers the address that is looked up, so the format is the one reason for an
    // error.
    Bytes b = lsda(format, {{0, 0x10, 0x40, 0}});
    EXPECT_TRUE(find(b, FUNC + 4).is_err());
  }
}

TEST(FindEhAction, CallSiteEncodingWithApplicationBits) {
  // Refused when there is a record to read; an empty table is simply not
  // covering the IP.
  for (u8 encoding : {0x1B, 0x83, 0xFF}) {
    SCOPED_TRACE(int(encoding));
    Bytes full;
    // 0x1B and 0x83 have low halves, 0x0B and 0x03, that are accepted on their own, so it is the
    // high bits that are refused. The four zero bytes give the reader a record to try.
    full.byte(0xFF).byte(0xFF).byte(encoding).uleb(4).raw(uint32_t(0));
    EXPECT_TRUE(find(full, FUNC + 4).is_err());
    Bytes empty;
    empty.byte(0xFF).byte(0xFF).byte(encoding).uleb(0);
    expect_action(empty, FUNC + 4, {Kind::Terminate, 0});
  }
}

TEST(FindEhAction, SkipsTheTypeTableOffset) {
  Bytes b;
  // Since this encoding is not FF, an offset follows: 1000 is stored as E8 07. The reader must
  // step over both bytes without following the offset, which points past this buffer.
  b.byte(0xFF).byte(0x9B).uleb(1000);  // a two-byte ULEB128 offset
  Bytes rest = lsda(0x03, {{0, 0x10, 0x40, 0}});
  // Drops the two FF bytes that lsda() puts in front, as the header above has already supplied
  // those fields.
  b.v.insert(b.v.end(), rest.v.begin() + 2, rest.v.end());
  expect_action(b, FUNC + 4, {Kind::Cleanup, FUNC + 0x40});
}

TEST(FindEhAction, LandingPadBaseIsDecodedAndUsed) {
  // Absolute base: pads are relative to it, starts to the function.
  const usize base = FUNC + 0x5000;
  Bytes b;
  b.byte(0x00).raw(uint64_t(base)).byte(0xFF).byte(0x01);
  Bytes t;
  t.uleb(0).uleb(0x10).uleb(0x24).uleb(0);
  b.uleb(t.v.size()).append(t);
  // The record starts at FUNC, so FUNC + 4 is covered, while the pad is base + 0x24, that is FUNC
  // + 0x5024.
  expect_action(b, FUNC + 4, {Kind::Cleanup, base + 0x24});

  // A base that cannot be decoded makes the whole table an error.
  Bytes bad;
  // The call-site table is empty and would mean Terminate, so an error here can come only from the
  // base encoding 0x60.
  bad.byte(0x60).raw(uint64_t(base)).byte(0xFF).byte(0x01).uleb(0);
  EXPECT_TRUE(find(bad, FUNC + 4).is_err());
}

// read_encoded_pointer over one encoded value placed at an 8-aligned
// buffer + `at`.
struct PointerCase {
  const char* what;
  u8 encoding;
  Bytes value;
  bool ok;
  usize want;  // for pc-relative cases: offset from the value's address
  bool pc_relative;
  usize consumed;  // bytes the reader advanced
};

TEST(ReadEncodedPointer, EveryApplicationAndFormat) {
  // Kept in memory so that the indirect case has an address to load through: the encoded value is
  // this variable's address and the expected result its content.
  alignas(8) static const uint64_t target = 0xDEADBEEF;
  const usize target_addr = reinterpret_cast<usize>(&target);
  // The low half of an encoding gives the format, bits 4 to 6 what the value is relative to, and
  // 0x80 asks for a load through the result. So 0x3A is a signed two-byte value added to the data
  // base: -0x10 gives DATA_BASE - 0x10.
  std::vector<PointerCase> cases = {
      {"absolute 8 bytes", 0x00, Bytes().raw(uint64_t(0x123456789)), true, 0x123456789, false, 8},
      {"absolute needs 8 bytes", 0x03, Bytes().raw(uint32_t(5)), false, 0, false, 0},
      {"pcrel uleb128", 0x11, Bytes().uleb(300), true, 300, true, 2},
      {"pcrel udata2", 0x12, Bytes().raw(uint16_t(0xFFFF)), true, 0xFFFF, true, 2},
      {"pcrel udata4", 0x13, Bytes().raw(uint32_t(0x80000000)), true, 0x80000000, true, 4},
      {"pcrel udata8", 0x14, Bytes().raw(uint64_t(0x10)), true, 0x10, true, 8},
      {"pcrel sleb128", 0x19, Bytes().sleb(-200), true, usize(-200), true, 2},
      {"pcrel sdata2", 0x1A, Bytes().raw(int16_t(-2)), true, usize(-2), true, 2},
      {"pcrel sdata4", 0x1B, Bytes().raw(int32_t(-0x10000)), true, usize(-0x10000), true, 4},
      {"pcrel sdata8", 0x1C, Bytes().raw(int64_t(-8)), true, usize(-8), true, 8},
      {"pcrel format 5", 0x15, Bytes().raw(uint64_t(0)), false, 0, false, 0},
      {"pcrel format 15", 0x1F, Bytes().raw(uint64_t(0)), false, 0, false, 0},
      {"textrel udata4", 0x23, Bytes().raw(uint32_t(0x40)), true, TEXT_BASE + 0x40, false, 4},
      {"datarel sdata2", 0x3A, Bytes().raw(int16_t(-0x10)), true, DATA_BASE - 0x10, false, 2},
      {"funcrel uleb128", 0x41, Bytes().uleb(0x80), true, FUNC + 0x80, false, 2},
      {"funcrel sdata4", 0x4B, Bytes().raw(int32_t(-4)), true, FUNC - 4, false, 4},
      {"application 6", 0x60, Bytes().raw(uint64_t(0)), false, 0, false, 0},
      {"application 7", 0x70, Bytes().raw(uint64_t(0)), false, 0, false, 0},
      {"omit", 0xFF, Bytes().raw(uint64_t(0)), false, 0, false, 0},
      {"indirect absolute", 0x80, Bytes().raw(uint64_t(target_addr)), true, 0xDEADBEEF, false, 8},
  };
  for (const PointerCase& c : cases) {
    SCOPED_TRACE(c.what);
    alignas(8) u8 buf[32] = {};
    std::memcpy(buf, c.value.v.data(), c.value.v.size());
    DwarfReader reader{buf};
    // The context's ip is 0 because pc-relative here means relative to the address of the encoded
    // value, not to the instruction being looked up.
    auto got = eh::read_encoded_pointer(reader, context_at(0), c.encoding);
    ASSERT_EQ(got.is_ok(), c.ok);
    if (!c.ok) continue;
    // The value sits at the start of buf, whose address is known only at run time, so it is added
    // here. Negative offsets work through unsigned wrap-around.
    const usize want = c.pc_relative ? reinterpret_cast<usize>(buf) + c.want : c.want;
    EXPECT_EQ(got.value(), want);
    EXPECT_EQ(usize(reader.ptr - buf), c.consumed);
  }
}

TEST(ReadEncodedPointer, ZeroBasesAllowOnlyWholeAddresses) {
  alignas(8) u8 buf[16] = {};
  const uint64_t addr = 0x5555000;
  std::memcpy(buf, &addr, 8);
  for (u8 encoding : {0x20, 0x30}) {  // text and data base absent
    DwarfReader reader{buf};
    auto got = eh::read_encoded_pointer(reader, context_at(0, FUNC, false), encoding);
    // A full-width value can already be a whole address, so a zero base is accepted and the value
    // returned unchanged.
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(got.value(), addr);
  }
  for (u8 encoding : {0x23, 0x31}) {
    DwarfReader reader{buf};
    // Formats 3 and 1 hold offsets, which mean nothing without a base, so the same zero base is
    // now an error.
    EXPECT_TRUE(eh::read_encoded_pointer(reader, context_at(0, FUNC, false), encoding).is_err());
  }
  // A function-relative value in a frame without a function start.
  DwarfReader reader{buf};
  EXPECT_TRUE(eh::read_encoded_pointer(reader, context_at(0, 0), 0x43).is_err());
}

TEST(ReadEncodedPointer, AlignedSkipsToTheNextWord) {
  alignas(8) u8 buf[24] = {};
  const uint64_t addr = 0xABCDEF;
  std::memcpy(buf + 8, &addr, 8);
  // Starts at 1, 5 and 7 all round up to 8; reading the 8-byte address there leaves the reader at
  // 16.
  for (usize at : {1, 5, 7}) {
    DwarfReader reader{buf + at};
    auto got = eh::read_encoded_pointer(reader, context_at(0), 0x50);
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(got.value(), addr);
    EXPECT_EQ(reader.ptr, buf + 16);
  }
  // A start that is already aligned skips nothing, so the reader ends at 16 and not at 24.
  DwarfReader exact{buf + 8};
  ASSERT_TRUE(eh::read_encoded_pointer(exact, context_at(0), 0x50).is_ok());
  EXPECT_EQ(exact.ptr, buf + 16);
  // The aligned form takes whole addresses only, so 0x53, which adds a four-byte format, is
  // refused.
  DwarfReader bad{buf + 1};
  EXPECT_TRUE(eh::read_encoded_pointer(bad, context_at(0), 0x53).is_err());
}

TEST(DwarfReader, Leb128Limits) {
  Bytes b;
  // The extremes take ten bytes each, the longest form of a 64-bit value. 63 and -64 are the
  // limits of one signed byte, and 64 is the first that needs two.
  b.uleb(UINT64_MAX).sleb(INT64_MIN).sleb(-1).sleb(63).sleb(-64).sleb(64);
  DwarfReader r{b.v.data()};
  EXPECT_EQ(r.read_uleb128(), UINT64_MAX);
  EXPECT_EQ(r.read_sleb128(), INT64_MIN);
  EXPECT_EQ(r.read_sleb128(), -1);
  EXPECT_EQ(r.read_sleb128(), 63);
  EXPECT_EQ(r.read_sleb128(), -64);
  EXPECT_EQ(r.read_sleb128(), 64);
  // Ending exactly at the end shows that the reads together consumed just the bytes that were
  // written.
  EXPECT_EQ(r.ptr, b.v.data() + b.v.size());
}

}  // namespace
