// CPU feature detection: synthetic processors for the detection rules (the
// seam takes any CPUID and XGETBV readings), the CPUID bit of every
// feature, the cache words, the names, and this machine's answers against
// the compiler's own detection and the kernel's /proc/cpuinfo.
#include "std_detect/src/detect/os_x86.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "std_detect/src/detect/mod.h"
#include "support/panic_message.h"

namespace {

namespace detect = nolm::std_detect::detect;
using detect::Feature;
using detect::os::CpuidResult;
using nolm::u128;
using F = Feature;

// The order matters: the values index the regs arrays in Synthetic, which list the result fields
// as eax, ebx, ecx, edx.
enum Reg { EAX, EBX, ECX, EDX };

// A processor given as a table of CPUID leaves (missing ones read as 0)
// and an XCR0 value.
struct Synthetic {
  // Keyed by leaf and subleaf.
  std::map<std::pair<unsigned, unsigned>, CpuidResult> leaves;
  // Zero means the system saves no register state, so a test must opt in through os_saves or by
  // setting this field.
  unsigned long long xcr0 = 0;
  // Counts XGETBV reads, so a test can prove that detection never made one.
  int xgetbv_calls = 0;

  // vendor must hold at least 12 characters. CPUID returns them in the order EBX, EDX, ECX, so
  // "GenuineIntel" is split into "Genu", "ineI" and "ntel".
  Synthetic(const char* vendor, unsigned max_leaf) {
    CpuidResult l0{max_leaf, 0, 0, 0};
    __builtin_memcpy(&l0.ebx, vendor, 4);
    __builtin_memcpy(&l0.edx, vendor + 4, 4);
    __builtin_memcpy(&l0.ecx, vendor + 8, 4);
    leaves[{0, 0}] = l0;
    // Reports extended leaves up to 0x80000008, so that leaf 0x80000001 is readable by default. A
    // test can overwrite this entry to take the extended leaves away.
    leaves[{0x80000000u, 0}] = {0x80000008u, 0, 0, 0};
  }
  // Sets one bit and keeps those already there, creating the leaf as zeros when it is new. It
  // returns the object so that calls can be chained.
  Synthetic& bit(unsigned leaf, unsigned sub, Reg reg, unsigned n) {
    CpuidResult& r = leaves[{leaf, sub}];
    unsigned* regs[] = {&r.eax, &r.ebx, &r.ecx, &r.edx};
    *regs[reg] |= 1u << n;
    return *this;
  }
  // Replaces the whole register, including bits set earlier, unlike bit.
  Synthetic& value(unsigned leaf, unsigned sub, Reg reg, unsigned v) {
    CpuidResult& r = leaves[{leaf, sub}];
    unsigned* regs[] = {&r.eax, &r.ebx, &r.ecx, &r.edx};
    *regs[reg] = v;
    return *this;
  }
  // XSAVE and OSXSAVE, with every register state saved.
  Synthetic& os_saves(unsigned long long states = ~0ull) {
    // ECX bit 26 is XSAVE and bit 27 OSXSAVE. The states argument replaces xcr0 and is not merged
    // into it.
    bit(1, 0, ECX, 26).bit(1, 0, ECX, 27);
    xcr0 = states;
    return *this;
  }

  // Wraps this object as the two callbacks detection expects. The lambdas capture nothing and get
  // the object back through the self pointer, so the Processor must not outlive this Synthetic,
  // nor does it follow a copy of it.
  detect::os::Processor processor() {
    return {[](const void* self, unsigned leaf, unsigned sub) {
              const auto& l = static_cast<const Synthetic*>(self)->leaves;
              // find is used because operator[] would insert the missing leaf and cannot be called
              // on a const map.
              auto it = l.find({leaf, sub});
              return it == l.end() ? CpuidResult{0, 0, 0, 0} : it->second;
            },
            [](const void* self, unsigned) {
              // Casting const away is valid because processor() is a non-const member, so the
              // object behind the pointer is not const.
              auto* s = const_cast<Synthetic*>(static_cast<const Synthetic*>(self));
              ++s->xgetbv_calls;
              return static_cast<nolm::u64>(s->xcr0);
            },
            this};
  }
  // Builds the Processor anew on every call, so a test may change leaves or xcr0 and detect again
  // on the same object.
  u128 detect() {
    const detect::os::Processor p = processor();
    return detect::os::detect_features(p);
  }
};

// The set holds one bit per feature, at the position given by the feature's index.
bool has(u128 set, Feature f) {
  return (set >> f.index()) & 1;
}

// Lists the features in index order with single spaces. Expected strings in the tests must follow
// that order, which is not alphabetical: "sse4a lzcnt tbm xop".
std::string names(u128 set) {
  std::string out;
  for (unsigned i = 0; i < detect::FEATURE_COUNT; ++i)
    if ((set >> i) & 1) {
      // The string is built from pointer and length, so it does not rely on a terminating zero.
      nolm::Str n = Feature::from_index(i).to_str();
      out += (out.empty() ? "" : " ") + std::string(n.ptr, n.len);
    }
  return out;
}

// XCR0 bits 0, 1 and 2: x87, SSE and AVX state. AVX-512 and AMX need further bits.
constexpr unsigned long long XCR0_SSE_AVX = 0b111;

TEST(DetectTest, MaximumLeafZeroMeansNoFeatures) {
  Synthetic cpu("GenuineIntel", 0);
  // Leaves 1 and 7 claim everything, so only the maximum leaf of 0 can make the result empty.
  for (unsigned leaf : {1u, 7u})
    for (Reg r : {EAX, EBX, ECX, EDX}) cpu.value(leaf, 0, r, ~0u);
  cpu.os_saves();
  EXPECT_EQ(names(cpu.detect()), "");
  // Detection has to stop before XGETBV even though OSXSAVE is set in leaf 1.
  EXPECT_EQ(cpu.xgetbv_calls, 0);
}

TEST(DetectTest, RegisterStateRules) {
  struct Case {
    const char* name;
    Synthetic cpu;
    std::vector<Feature> present;
    std::vector<Feature> absent;
  };
  // AVX, FMA, F16C and XSAVE reported; leaf 7 with AVX2, AVX-512F, GFNI,
  // VAES, VPCLMULQDQ and AMX-TILE.
  auto reporting = [](unsigned long long xcr0, bool osxsave) {
    // The maximum leaf is 0xd, so that its subleaf 1, whose EAX bit 0 is XSAVEOPT, can be read.
    Synthetic c("AuthenticAMD", 0xd);
    c.bit(1, 0, ECX, 28).bit(1, 0, ECX, 12).bit(1, 0, ECX, 29).bit(1, 0, ECX, 26);
    // OSXSAVE is left out on request while XSAVE stays set, which separates what the processor can
    // do from what the system has enabled.
    if (osxsave) c.bit(1, 0, ECX, 27);
    c.bit(7, 0, EBX, 5).bit(7, 0, EBX, 16).bit(7, 0, ECX, 8).bit(7, 0, ECX, 9);
    c.bit(7, 0, ECX, 10).bit(7, 0, EDX, 24).bit(0xd, 1, EAX, 0);
    c.xcr0 = xcr0;
    return c;
  };
  // The rows vary only OSXSAVE and XCR0. 0b011 | 0xe0 has SSE, opmask and both ZMM states but no
  // AVX state, so AVX-512F must be absent as well. 0b11 << 17 sets bits 17 and 18, the two tile
  // states, and nothing that AVX needs. f16c, gfni, vaes and vpclmulqdq follow CPUID alone.
  Case cases[] = {
      {"OSXSAVE clear: nothing that needs saved registers, the rest by CPUID",
       reporting(~0ull, false),
       {F::f16c, F::gfni, F::vaes, F::vpclmulqdq},
       {F::avx, F::fma, F::avx2, F::avx512f, F::amx_tile, F::xsave, F::xsaveopt}},
      {"SSE and AVX state without opmask and ZMM state",
       reporting(XCR0_SSE_AVX, true),
       {F::avx, F::fma, F::avx2, F::xsave, F::xsaveopt, F::f16c},
       {F::avx512f, F::amx_tile}},
      {"AVX state missing",
       reporting(0b011 | 0xe0, true),
       {F::f16c, F::gfni},
       {F::avx, F::avx2, F::avx512f, F::xsave}},
      {"every state saved", reporting(~0ull, true), {F::avx, F::avx2, F::avx512f, F::amx_tile}, {}},
      {"tile state alone still gives AMX",
       reporting(0b11 << 17, true),
       {F::amx_tile},
       {F::avx, F::avx512f}},
  };
  for (Case& c : cases) {
    const u128 got = c.cpu.detect();
    // A failure prints the row's description and the whole detected set, since the feature alone
    // would not show which rule went wrong.
    for (Feature f : c.present) EXPECT_TRUE(has(got, f)) << c.name << ": " << names(got);
    for (Feature f : c.absent) EXPECT_FALSE(has(got, f)) << c.name << ": " << names(got);
  }
}

TEST(DetectTest, Avx512NeedsFmaAndF16c) {
  // ECX bit 12 of leaf 1 is FMA and bit 29 is F16C. Each pass lacks just one of them, so a rule
  // that asked for either instead of both would fail.
  for (unsigned missing : {12u, 29u}) {
    Synthetic cpu("GenuineIntel", 7);
    cpu.os_saves().bit(1, 0, ECX, 28).bit(1, 0, ECX, 12).bit(1, 0, ECX, 29).bit(7, 0, EBX, 16);
    // The helpers only set bits or whole registers, so the one bit is cleared directly after the
    // full setup.
    cpu.leaves[{1, 0}].ecx &= ~(1u << missing);
    EXPECT_FALSE(has(cpu.detect(), F::avx512f)) << "leaf 1 ECX bit " << missing << " clear";
  }
}

TEST(DetectTest, VendorRules) {
  // EBX bits 3 and 8 of leaf 7 are BMI1 and BMI2. Neither AVX nor XSAVE is set, so the vendor
  // string is the only difference between the calls.
  auto bmi_without_avx = [](const char* vendor) {
    Synthetic c(vendor, 7);
    c.bit(7, 0, EBX, 3).bit(7, 0, EBX, 8);
    return c.detect();
  };
  EXPECT_FALSE(has(bmi_without_avx("GenuineIntel"), F::bmi1));
  EXPECT_FALSE(has(bmi_without_avx("GenuineIntel"), F::bmi2));
  EXPECT_TRUE(has(bmi_without_avx("AuthenticAMD"), F::bmi1));
  EXPECT_TRUE(has(bmi_without_avx("AuthenticAMD"), F::bmi2));
  {
    Synthetic intel_avx("GenuineIntel", 7);
    // Once AVX is usable, an Intel processor reports both BMI features from the same two bits that
    // were ignored above.
    intel_avx.os_saves(XCR0_SSE_AVX).bit(1, 0, ECX, 28).bit(7, 0, EBX, 3).bit(7, 0, EBX, 8);
    EXPECT_EQ(names(intel_avx.detect()), "avx bmi1 bmi2 xsave");
  }

  // sse4a, xop and tbm come only for AMD and Hygon.
  for (const char* vendor : {"AuthenticAMD", "HygonGenuine", "GenuineIntel", "CentaurHauls"}) {
    Synthetic c(vendor, 1);
    // ECX bits 6, 11 and 21 are SSE4a, XOP and TBM. Bit 5, set on the next line, is LZCNT, which
    // has no vendor rule and so shows that the leaf was really read.
    c.bit(0x80000001u, 0, ECX, 6).bit(0x80000001u, 0, ECX, 11).bit(0x80000001u, 0, ECX, 21);
    c.bit(0x80000001u, 0, ECX, 5);
    const bool amd = std::string(vendor) == "AuthenticAMD" || std::string(vendor) == "HygonGenuine";
    EXPECT_EQ(names(c.detect()), amd ? "sse4a lzcnt tbm xop" : "lzcnt") << vendor;
  }
}

TEST(DetectTest, LeavesBeyondTheReportedMaximaReadAsZero) {
  // With a maximum of 6, the AVX2 and BMI1 bits in leaf 7 and the XSAVEOPT bit in leaf 0xd are in
  // the table but must be ignored. Only the leaf 1 features remain.
  Synthetic low("AuthenticAMD", 6);
  low.os_saves().bit(1, 0, ECX, 28).bit(7, 0, EBX, 5).bit(7, 0, EBX, 3).bit(0xd, 1, EAX, 0);
  EXPECT_EQ(names(low.detect()), "avx xsave");

  Synthetic no_extended("AuthenticAMD", 1);
  // The extended range has its own maximum. Setting it to 0 hides LZCNT and SSE4a, although the
  // vendor would allow both.
  no_extended.value(0x80000000u, 0, EAX, 0).bit(0x80000001u, 0, ECX, 5).bit(0x80000001u, 0, ECX, 6);
  EXPECT_EQ(names(no_extended.detect()), "");

  // The maximum of 0x1d stops one leaf short of 0x1e, so amx-fp8 is lost while amx-tile, reported
  // by leaf 7, stays.
  Synthetic no_amx_leaf("GenuineIntel", 0x1d);
  no_amx_leaf.os_saves().bit(7, 0, EDX, 24).bit(0x1e, 1, EAX, 4);
  EXPECT_EQ(names(no_amx_leaf.detect()), "amx-tile xsave");
}

TEST(DetectTest, KeyLockerApxAndAvx10) {
  Synthetic kl("GenuineIntel", 0x19);
  kl.bit(0x19, 0, EBX, 0).bit(0x19, 0, EBX, 2);
  EXPECT_EQ(names(kl.detect()), "") << "leaf 0x19 is read only when leaf 7 reports key locker";
  // The leaf 0x19 bits from above are still in the table, so this one bit makes both features
  // appear.
  kl.bit(7, 0, ECX, 23);
  EXPECT_EQ(names(kl.detect()), "kl widekl");

  Synthetic apx("GenuineIntel", 7);
  // EDX bit 21 of leaf 7 subleaf 1 reports APX, but the XCR0 value lacks bit 19, its register
  // state. Adding that bit below is the only change before the second check.
  apx.os_saves(XCR0_SSE_AVX).bit(7, 1, EDX, 21);
  EXPECT_FALSE(has(apx.detect(), F::apxf)) << "no APX register state";
  apx.xcr0 |= 1u << 19;
  EXPECT_TRUE(has(apx.detect(), F::apxf));

  for (unsigned version : {1u, 2u, 3u}) {
    Synthetic avx10("GenuineIntel", 0x24);
    // The version is in the low byte of EBX. The 0x700 puts bits above it: for version 1 the
    // register is 0x701, and comparing the whole register with 2 would wrongly report avx10.2.
    avx10.os_saves().bit(1, 0, ECX, 28).bit(7, 1, EDX, 19).value(0x24, 0, EBX, version | 0x700);
    const u128 got = avx10.detect();
    EXPECT_TRUE(has(got, F::avx10_1)) << version;
    EXPECT_EQ(has(got, F::avx10_2), version >= 2) << version;
    // Without the AVX-512 register state the AVX10 instructions cannot run.
    avx10.xcr0 = XCR0_SSE_AVX;
    // CPUID is unchanged here; only XCR0 was cut down, so the result depends on the register state
    // and not on the reported version.
    EXPECT_FALSE(has(avx10.detect(), F::avx10_1)) << version;
  }
}

// The CPUID bit of every feature: a processor with the prerequisites of
// all of them (XSAVE enabled with every state, FMA and F16C, the leaves
// present, an AMD vendor) gains exactly the feature when its bit is added.
TEST(DetectTest, EveryFeatureFollowsItsCpuidBit) {
  struct Bit {
    unsigned leaf, sub;
    Reg reg;
    unsigned n;
  };
  struct Row {
    Feature feature;
    // Usually one bit. kl and widekl need two, because leaf 0x19 counts only when leaf 7 reports
    // key locker.
    std::vector<Bit> bits;
  };
  // avx10_2 has no row: it depends on a version number and cannot appear without avx10_1, so it is
  // checked after the loop. In the avx10_1 row leaf 0x24 stays zero, which keeps avx10_2 out.
  const Row rows[] = {
      {F::aes, {{1, 0, ECX, 25}}},
      {F::pclmulqdq, {{1, 0, ECX, 1}}},
      {F::rdrand, {{1, 0, ECX, 30}}},
      {F::rdseed, {{7, 0, EBX, 18}}},
      {F::tsc, {{1, 0, EDX, 4}}},
      {F::mmx, {{1, 0, EDX, 23}}},
      {F::sse, {{1, 0, EDX, 25}}},
      {F::sse2, {{1, 0, EDX, 26}}},
      {F::sse3, {{1, 0, ECX, 0}}},
      {F::ssse3, {{1, 0, ECX, 9}}},
      {F::sse4_1, {{1, 0, ECX, 19}}},
      {F::sse4_2, {{1, 0, ECX, 20}}},
      {F::sse4a, {{0x80000001u, 0, ECX, 6}}},
      {F::sha, {{7, 0, EBX, 29}}},
      {F::avx, {{1, 0, ECX, 28}}},
      {F::avx2, {{7, 0, EBX, 5}}},
      {F::sha512, {{7, 1, EAX, 0}}},
      {F::sm3, {{7, 1, EAX, 1}}},
      {F::sm4, {{7, 1, EAX, 2}}},
      {F::avx512f, {{7, 0, EBX, 16}}},
      {F::avx512cd, {{7, 0, EBX, 28}}},
      {F::avx512er, {{7, 0, EBX, 27}}},
      {F::avx512pf, {{7, 0, EBX, 26}}},
      {F::avx512bw, {{7, 0, EBX, 30}}},
      {F::avx512dq, {{7, 0, EBX, 17}}},
      {F::avx512vl, {{7, 0, EBX, 31}}},
      {F::avx512ifma, {{7, 0, EBX, 21}}},
      {F::avx512vbmi, {{7, 0, ECX, 1}}},
      {F::avx512vpopcntdq, {{7, 0, ECX, 14}}},
      {F::avx512vbmi2, {{7, 0, ECX, 6}}},
      {F::gfni, {{7, 0, ECX, 8}}},
      {F::vaes, {{7, 0, ECX, 9}}},
      {F::vpclmulqdq, {{7, 0, ECX, 10}}},
      {F::avx512vnni, {{7, 0, ECX, 11}}},
      {F::avx512bitalg, {{7, 0, ECX, 12}}},
      {F::avx512bf16, {{7, 1, EAX, 5}}},
      {F::avx512vp2intersect, {{7, 0, EDX, 8}}},
      {F::avx512fp16, {{7, 0, EDX, 23}}},
      {F::avxifma, {{7, 1, EAX, 23}}},
      {F::avxneconvert, {{7, 1, EDX, 5}}},
      {F::avxvnni, {{7, 1, EAX, 4}}},
      {F::avxvnniint16, {{7, 1, EDX, 10}}},
      {F::avxvnniint8, {{7, 1, EDX, 4}}},
      {F::amx_tile, {{7, 0, EDX, 24}}},
      {F::amx_int8, {{7, 0, EDX, 25}}},
      {F::amx_bf16, {{7, 0, EDX, 22}}},
      {F::amx_fp16, {{7, 1, EAX, 21}}},
      {F::amx_complex, {{7, 1, EDX, 8}}},
      {F::amx_avx512, {{0x1e, 1, EAX, 7}}},
      {F::amx_fp8, {{0x1e, 1, EAX, 4}}},
      {F::amx_movrs, {{0x1e, 1, EAX, 8}}},
      {F::amx_tf32, {{0x1e, 1, EAX, 6}}},
      {F::amx_transpose, {{0x1e, 1, EAX, 5}}},
      {F::apxf, {{7, 1, EDX, 21}}},
      {F::avx10_1, {{7, 1, EDX, 19}}},
      {F::bmi1, {{7, 0, EBX, 3}}},
      {F::bmi2, {{7, 0, EBX, 8}}},
      {F::lzcnt, {{0x80000001u, 0, ECX, 5}}},
      {F::tbm, {{0x80000001u, 0, ECX, 21}}},
      {F::popcnt, {{1, 0, ECX, 23}}},
      {F::fxsr, {{1, 0, EDX, 24}}},
      {F::xsaveopt, {{0xd, 1, EAX, 0}}},
      {F::xsaves, {{0xd, 1, EAX, 3}}},
      {F::xsavec, {{0xd, 1, EAX, 1}}},
      {F::cmpxchg16b, {{1, 0, ECX, 13}}},
      {F::kl, {{7, 0, ECX, 23}, {0x19, 0, EBX, 0}}},
      {F::widekl, {{7, 0, ECX, 23}, {0x19, 0, EBX, 2}}},
      {F::adx, {{7, 0, EBX, 19}}},
      {F::rtm, {{7, 0, EBX, 11}}},
      {F::movbe, {{1, 0, ECX, 22}}},
      {F::movrs, {{7, 1, EAX, 31}}},
      {F::ermsb, {{7, 0, EBX, 9}}},
      {F::xop, {{0x80000001u, 0, ECX, 11}}},
  };
  // The AMD vendor admits sse4a, tbm and xop and frees BMI from its AVX condition. The maximum of
  // 0x24 makes every leaf used in the rows readable.
  auto base = [] {
    Synthetic c("AuthenticAMD", 0x24);
    c.os_saves().bit(1, 0, ECX, 12).bit(1, 0, ECX, 29);
    return c;
  };
  const u128 base_set = base().detect();
  // Pins the starting set, since each row below is compared with it plus one feature.
  EXPECT_EQ(names(base_set), "f16c fma xsave");
  // The three features of the base cannot be gained by adding a bit, so they are counted as
  // covered from the start.
  std::set<unsigned> covered = {F::f16c, F::fma, F::xsave};
  for (const Row& row : rows) {
    // A fresh copy for each row, so that bits from earlier rows do not pile up.
    Synthetic c = base();
    for (const Bit& b : row.bits) c.bit(b.leaf, b.sub, b.reg, b.n);
    // Comparing whole sets catches a feature that is missing as well as one that appears
    // uninvited; as names, the difference is readable.
    EXPECT_EQ(names(c.detect()), names(base_set | (u128(1) << row.feature.index())))
        << row.feature.to_str().ptr;
    covered.insert(row.feature.index());
  }
  {
    Synthetic c = base();
    // Version 2 brings both AVX10 features at once, which the one-feature comparison in the loop
    // could not express.
    c.bit(7, 1, EDX, 19).value(0x24, 0, EBX, 2);
    EXPECT_EQ(names(c.detect()), "avx10.1 avx10.2 f16c fma xsave");
    covered.insert(F::avx10_2);
  }
  // Duplicates collapse in the set, so a feature added to the library without a row here makes the
  // count fall short.
  EXPECT_EQ(covered.size(), detect::FEATURE_COUNT) << "every feature has a row";

  // Every bit at once gives every feature.
  Synthetic all("AuthenticAMD", 0x24);
  // Leaves 0 and 0x80000000 are left out, because filling them would destroy the vendor and the
  // reported maxima. EBX of leaf 0x24 becomes all ones, so its version byte passes the test for
  // avx10.2.
  for (auto leaf : {std::pair{1u, 0u},
                    {7u, 0u},
                    {7u, 1u},
                    {0xdu, 1u},
                    {0x19u, 0u},
                    {0x1eu, 1u},
                    {0x24u, 0u},
                    {0x80000001u, 0u}})
    for (Reg r : {EAX, EBX, ECX, EDX}) all.value(leaf.first, leaf.second, r, ~0u);
  all.xcr0 = ~0ull;
  // The lowest FEATURE_COUNT bits must be set and none above them, so stray bits outside the
  // feature range fail too.
  EXPECT_EQ(all.detect(), (u128(1) << detect::FEATURE_COUNT) - 1);
}

TEST(FeatureCacheTest, WordsHoldSixtyThreeFeaturesEachAndTheDoneBit) {
  using detect::cache::CACHE;
  // With no features only bit 63, the done bit, is set in each word. It tells "detected, nothing
  // found" from 0, which means not detected yet.
  Synthetic none("GenuineIntel", 0);
  // This writes the process-wide cache that check_for reads, so the synthetic answers stay in
  // force until the words are cleared further down.
  detect::cache::initialize_from(none.processor());
  for (auto& w : CACHE.words) EXPECT_EQ(w.load(), 1ull << 63);
  EXPECT_FALSE(detect::check_for(F::sse2));

  // fxsr (63) is bit 0 of word 1 and xop (76) bit 13 of word 1.
  Synthetic amd("AuthenticAMD", 1);
  // EDX bits 24 and 26 of leaf 1 are FXSR and SSE2, and ECX bit 11 of leaf 0x80000001 is XOP: two
  // features for word 1 and one for word 0.
  amd.bit(1, 0, EDX, 24).bit(0x80000001u, 0, ECX, 11).bit(1, 0, EDX, 26);
  detect::cache::initialize_from(amd.processor());
  // Word 0 holds features 0 to 62 at their own index. Word 1 starts at 63, so fxsr lands on 63 -
  // 63 = 0 and xop on 76 - 63 = 13. No feature reaches word 2, which has only its done bit.
  EXPECT_EQ(CACHE.words[0].load(), (1ull << 63) | (1ull << F::sse2));
  EXPECT_EQ(CACHE.words[1].load(), (1ull << 63) | 1 | (1ull << 13));
  EXPECT_EQ(CACHE.words[2].load(), 1ull << 63);
  EXPECT_TRUE(detect::check_for(F::fxsr));
  EXPECT_TRUE(detect::check_for(F::xop));
  // The macro must answer from the same cache: sse3 is false here whatever the real processor
  // supports.
  EXPECT_TRUE(NOLM_IS_X86_FEATURE_DETECTED("sse2"));
  EXPECT_FALSE(NOLM_IS_X86_FEATURE_DETECTED("sse3"));

  // A cache that reads 0 detects on first use, on the real processor.
  for (auto& w : CACHE.words) w.store(0);
  // This query has to come before the words are read, as it is what triggers detection. It also
  // replaces the synthetic answers, so tests that run later in this process see the real machine.
  const bool sse2 = NOLM_IS_X86_FEATURE_DETECTED("sse2");
  EXPECT_TRUE(sse2) << "every x86-64 processor has SSE2";
  // Asking for one feature fills all three words, not only the one that holds it.
  for (auto& w : CACHE.words) EXPECT_NE(w.load() & (1ull << 63), 0u);
  nolm::u64 words[3];
  // Detects again on the hardware without the cache and encodes the result, to compare lazy
  // initialization with the direct path.
  detect::cache::encode(detect::os::detect_features(detect::os::HARDWARE), words);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CACHE.words[i].load(), words[i]);
}

TEST(FeatureNameTest, NamesInNumberOrderAndOutOfRangePanics) {
  // Mostly names that differ from their identifiers: an underscore may stand for a dot, as in
  // "sse4.1", or for a hyphen, as in "amx-tile".
  const std::pair<Feature, const char*> rows[] = {
      {F::aes, "aes"},           {F::sse4_1, "sse4.1"},
      {F::sse4_2, "sse4.2"},     {F::avx512vp2intersect, "avx512vp2intersect"},
      {F::amx_tile, "amx-tile"}, {F::amx_transpose, "amx-transpose"},
      {F::avx10_1, "avx10.1"},   {F::avx10_2, "avx10.2"},
      {F::fxsr, "fxsr"},         {F::xop, "xop"},
  };
  for (auto [f, name] : rows) {
    nolm::Str s = f.to_str();
    EXPECT_EQ(std::string(s.ptr, s.len), name);
  }
  // The cache test relies on these two numbers for its word and bit positions. Inserting a feature
  // before either one shifts them.
  EXPECT_EQ(F::fxsr, 63u);
  EXPECT_EQ(F::xop, 76u);
  // The lookup by name must work in a constant expression, so a wrong result stops the build and
  // not just the test run.
  static_assert(detect::feature_by_name("amx-int8") == F::amx_int8);
  static_assert(detect::feature_by_name("xop") == F::xop);
  // 77 is the first index after xop, the last feature. The larger values show that the range is
  // checked beyond that neighbour too.
  for (unsigned bad : {77u, 127u, 0xffffffffu})
    EXPECT_EQ(nolm_test::panic_message([&] { (void)Feature::from_index(bad).to_str(); }),
              "internal error: entered unreachable code");
}

// This machine: each feature against the compiler's own detection where it
// knows the feature, otherwise against the flags line of /proc/cpuinfo
// (the kernel's names differ: "pni" for sse3, "sha_ni", "cx16", "erms",
// "abm" for lzcnt, "avx512_" and "avx_" prefixes). Features neither names
// (sha512, sm3, sm4, avxifma, avxneconvert, avxvnniint8/16, amx-fp16 and
// the newer AMX, apxf, avx10, movrs) are not checked here.
std::set<std::string> cpuinfo_flags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only for a prefix. The file repeats the line for each logical
    // processor, and the first one found is used.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    // Splits on whitespace, so each flag is matched as a whole word: "avx" is not found merely
    // because "avx2" is listed.
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  // Reached when the file cannot be opened or has no such line. The caller must reject the empty
  // set, since it would otherwise read as a processor without features.
  return {};
}

// One feature with its independent source of truth. When builtin is set it decides alone and the
// kernel's name is not consulted.
struct MachineRow {
  Feature feature;
  bool (*builtin)();    // the compiler's answer, or null
  const char* cpuinfo;  // the kernel's name, used without a builtin
};

// __builtin_cpu_supports takes only a string literal, so the name cannot be a field read in the
// loop. Each row gets its own lambda, which captures nothing and therefore converts to the plain
// function pointer in MachineRow.
#define BOTH(f, name, flag)                                      \
  {                                                              \
    F::f, [] { return __builtin_cpu_supports(name) != 0; }, flag \
  }
#if defined(__clang__)
// Drops the name unused, so Clang never compiles a builtin call with it, and the row is checked
// against the kernel's flag.
#define GCC(f, name, flag) \
  { F::f, nullptr, flag }
#else
#define GCC(f, name, flag) BOTH(f, name, flag)
#endif
// For features that are compared with the kernel's flag under either compiler.
#define KERNEL(f, flag) \
  { F::f, nullptr, flag }

TEST(DetectTest, ThisMachineAgreesWithTheCompilerAndTheKernel) {
  // Fills the processor data that __builtin_cpu_supports reads, so it comes before any row's
  // builtin is called.
  __builtin_cpu_init();
  const MachineRow rows[] = {
      BOTH(aes, "aes", "aes"),
      BOTH(pclmulqdq, "pclmul", "pclmulqdq"),
      GCC(rdrand, "rdrnd", "rdrand"),
      GCC(rdseed, "rdseed", "rdseed"),
      KERNEL(tsc, "tsc"),
      BOTH(mmx, "mmx", "mmx"),
      BOTH(sse, "sse", "sse"),
      BOTH(sse2, "sse2", "sse2"),
      BOTH(sse3, "sse3", "pni"),
      BOTH(ssse3, "ssse3", "ssse3"),
      BOTH(sse4_1, "sse4.1", "sse4_1"),
      BOTH(sse4_2, "sse4.2", "sse4_2"),
      BOTH(sse4a, "sse4a", "sse4a"),
      GCC(sha, "sha", "sha_ni"),
      BOTH(avx, "avx", "avx"),
      BOTH(avx2, "avx2", "avx2"),
      KERNEL(sha512, "sha512"),
      KERNEL(sm3, "sm3"),
      KERNEL(sm4, "sm4"),
      BOTH(avx512f, "avx512f", "avx512f"),
      BOTH(avx512cd, "avx512cd", "avx512cd"),
      BOTH(avx512er, "avx512er", "avx512er"),
      BOTH(avx512pf, "avx512pf", "avx512pf"),
      BOTH(avx512bw, "avx512bw", "avx512bw"),
      BOTH(avx512dq, "avx512dq", "avx512dq"),
      BOTH(avx512vl, "avx512vl", "avx512vl"),
      BOTH(avx512ifma, "avx512ifma", "avx512ifma"),
      BOTH(avx512vbmi, "avx512vbmi", "avx512vbmi"),
      BOTH(avx512vpopcntdq, "avx512vpopcntdq", "avx512_vpopcntdq"),
      BOTH(avx512vbmi2, "avx512vbmi2", "avx512_vbmi2"),
      BOTH(gfni, "gfni", "gfni"),
      GCC(vaes, "vaes", "vaes"),
      BOTH(vpclmulqdq, "vpclmulqdq", "vpclmulqdq"),
      BOTH(avx512vnni, "avx512vnni", "avx512_vnni"),
      BOTH(avx512bitalg, "avx512bitalg", "avx512_bitalg"),
      BOTH(avx512bf16, "avx512bf16", "avx512_bf16"),
      BOTH(avx512vp2intersect, "avx512vp2intersect", "avx512_vp2intersect"),
      GCC(avx512fp16, "avx512fp16", "avx512_fp16"),
      GCC(avxvnni, "avxvnni", "avx_vnni"),
      GCC(amx_tile, "amx-tile", "amx_tile"),
      GCC(amx_int8, "amx-int8", "amx_int8"),
      GCC(amx_bf16, "amx-bf16", "amx_bf16"),
      GCC(f16c, "f16c", "f16c"),
      BOTH(fma, "fma", "fma"),
      BOTH(bmi1, "bmi", "bmi1"),
      BOTH(bmi2, "bmi2", "bmi2"),
      GCC(lzcnt, "lzcnt", "abm"),
      GCC(tbm, "tbm", "tbm"),
      BOTH(popcnt, "popcnt", "popcnt"),
      KERNEL(fxsr, "fxsr"),
      GCC(xsave, "xsave", "xsave"),
      GCC(xsaveopt, "xsaveopt", "xsaveopt"),
      GCC(xsaves, "xsaves", "xsaves"),
      GCC(xsavec, "xsavec", "xsavec"),
      GCC(cmpxchg16b, "cmpxchg16b", "cx16"),
      GCC(adx, "adx", "adx"),
      GCC(rtm, "rtm", "rtm"),
      GCC(movbe, "movbe", "movbe"),
      KERNEL(ermsb, "erms"),
      BOTH(xop, "xop", "xop"),
  };
  const std::set<std::string> flags = cpuinfo_flags();
  // Stops here because every row without a builtin would otherwise expect false and fail for the
  // wrong reason.
  ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
  for (const MachineRow& row : rows) {
    const bool expected = row.builtin != nullptr ? row.builtin() : flags.count(row.cpuinfo) != 0;
    // Asks through check_for, so the cache and its encoding are tested along with detection. The
    // message names the source of the expected answer, as the two can differ when the kernel hides
    // a feature.
    EXPECT_EQ(detect::check_for(row.feature), expected)
        << row.feature.to_str().ptr << (row.builtin != nullptr ? " (compiler)" : " (cpuinfo)");
  }
}

}  // namespace
