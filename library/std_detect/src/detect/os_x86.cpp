/*
 * Turns CPUID and XGETBV readings into a 128-bit set with one bit per feature. Readings go through
 * the function pointers of a Processor, so the same decisions run on the real instructions or on a
 * substitute source. The main leaves are read up front; bits that stand alone are copied first,
 * and those that depend on saved register state are added under XCR0 checks. A last step takes
 * bits away again, so it has to follow the AVX decision. Nothing is kept between calls.
 */
#include "std_detect/src/detect/os_x86.h"

#include "std_detect/src/detect/arch_x86.h"

namespace nolm::std_detect::detect::os {

namespace {

CpuidResult hardware_cpuid(const void*, u32 leaf, u32 subleaf) {
  CpuidResult r;
  // CPUID overwrites all four registers, so each one is bound as an output. ECX is loaded even for
  // leaves that have no subleaves.
  __asm__ volatile("cpuid"
                   : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
                   : "a"(leaf), "c"(subleaf));
  return r;
}

u64 hardware_xgetbv(const void*, u32 xcr) {
  u32 lo, hi;
  // XGETBV raises an invalid-opcode fault unless the system has turned on OSXSAVE, so a caller
  // must test that bit first. The result arrives in two halves, with the high one in EDX.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(xcr));
  return (static_cast<u64>(hi) << 32) | lo;
}

constexpr bool bit(u64 word, u32 n) {
  return (word >> n) & 1;
}

// The result being built: one bit per feature.
struct Set {
  u128 bits = 0;
  // A false `on` leaves the bit as it was, so calls can only add features; removal needs `clear`.
  void set(Feature::Id f, bool on) {
    // The one is widened before the shift because 77 features do not fit a 64-bit word.
    if (on) bits |= u128(1) << f;
  }
  void clear(Feature::Id f) { bits &= ~(u128(1) << f); }
  bool has(Feature::Id f) const { return (bits >> f) & 1; }
};

// The array bound admits literals of 12 characters plus the terminator. The comparison stops at 12
// because the registers carry no terminator.
bool vendor_is(const CpuidResult& leaf0, const char (&name)[13]) {
  // The vendor string is EBX, EDX, ECX in that order.
  char v[12];
  __builtin_memcpy(v, &leaf0.ebx, 4);
  __builtin_memcpy(v + 4, &leaf0.edx, 4);
  __builtin_memcpy(v + 8, &leaf0.ecx, 4);
  return __builtin_memcmp(v, name, 12) == 0;
}

// XCR0 register-state bits.
constexpr u64 XCR0_SSE = 1u << 1;
constexpr u64 XCR0_AVX = 1u << 2;
constexpr u64 XCR0_OPMASK = 1u << 5;
constexpr u64 XCR0_ZMM_HI256 = 1u << 6;
constexpr u64 XCR0_HI16_ZMM = 1u << 7;
constexpr u64 XCR0_TILECFG = 1u << 17;
constexpr u64 XCR0_TILEDATA = 1u << 18;
constexpr u64 XCR0_APX = 1u << 19;

// Needs every bit of the mask: for mask 0b110, the word 0b010 gives false.
bool all(u64 word, u64 mask) {
  return (word & mask) == mask;
}

}  // namespace

constinit const Processor HARDWARE = {&hardware_cpuid, &hardware_xgetbv, nullptr};

u128 detect_features(const Processor& p) {
  auto cpuid = [&](u32 leaf, u32 sub) { return p.cpuid(p.self, leaf, sub); };
  using F = Feature;
  Set s;

  const CpuidResult leaf0 = cpuid(0, 0);
  const u32 max_leaf = leaf0.eax;
  if (max_leaf == 0) return 0;

  const CpuidResult leaf1 = cpuid(1, 0);
  const u32 ecx1 = leaf1.ecx, edx1 = leaf1.edx;
  CpuidResult leaf7{0, 0, 0, 0}, leaf7_1{0, 0, 0, 0};
  // A leaf above the maximum may answer with another leaf's data, so leaf 7 is not asked for there
  // and the zeroed results make its features absent.
  if (max_leaf >= 7) {
    leaf7 = cpuid(7, 0);
    leaf7_1 = cpuid(7, 1);
  }
  const u32 ebx7 = leaf7.ebx, ecx7 = leaf7.ecx, edx7 = leaf7.edx;
  const u32 eax7_1 = leaf7_1.eax, edx7_1 = leaf7_1.edx;
  u32 ecx_ext = 0;
  // If the extended range reports 0, `ecx_ext` stays 0 and lzcnt, sse4a, tbm and xop all come out
  // absent.
  if (cpuid(0x80000000u, 0).eax != 0) ecx_ext = cpuid(0x80000001u, 0).ecx;

  // Features without register state of their own.
  s.set(F::aes, bit(ecx1, 25));
  s.set(F::pclmulqdq, bit(ecx1, 1));
  s.set(F::rdrand, bit(ecx1, 30));
  s.set(F::rdseed, bit(ebx7, 18));
  s.set(F::tsc, bit(edx1, 4));
  s.set(F::mmx, bit(edx1, 23));
  s.set(F::sse, bit(edx1, 25));
  s.set(F::sse2, bit(edx1, 26));
  s.set(F::sse3, bit(ecx1, 0));
  s.set(F::ssse3, bit(ecx1, 9));
  s.set(F::sse4_1, bit(ecx1, 19));
  s.set(F::sse4_2, bit(ecx1, 20));
  s.set(F::sha, bit(ebx7, 29));
  s.set(F::gfni, bit(ecx7, 8));
  s.set(F::vaes, bit(ecx7, 9));
  s.set(F::vpclmulqdq, bit(ecx7, 10));
  s.set(F::f16c, bit(ecx1, 29));
  s.set(F::bmi1, bit(ebx7, 3));
  s.set(F::bmi2, bit(ebx7, 8));
  s.set(F::lzcnt, bit(ecx_ext, 5));
  s.set(F::popcnt, bit(ecx1, 23));
  s.set(F::fxsr, bit(edx1, 24));
  s.set(F::cmpxchg16b, bit(ecx1, 13));
  s.set(F::adx, bit(ebx7, 19));
  s.set(F::rtm, bit(ebx7, 11));
  s.set(F::movbe, bit(ecx1, 22));
  s.set(F::ermsb, bit(ebx7, 9));
  s.set(F::movrs, bit(eax7_1, 31));

  // Key locker.
  if (bit(ecx7, 23)) {
    const u32 ebx19 = cpuid(0x19, 0).ebx;
    s.set(F::kl, bit(ebx19, 0));
    s.set(F::widekl, bit(ebx19, 2));
  }

  const bool amd_like = vendor_is(leaf0, "AuthenticAMD") || vendor_is(leaf0, "HygonGenuine");
  if (amd_like) {
    s.set(F::sse4a, bit(ecx_ext, 6));
    s.set(F::tbm, bit(ecx_ext, 21));
    s.set(F::xop, bit(ecx_ext, 11));
  }

  // Features whose registers the system must save: only when XSAVE is
  // there and the system has turned it on.
  if (bit(ecx1, 26) && bit(ecx1, 27)) {
    const u64 xcr0 = p.xgetbv(p.self, 0);
    // For example, XCR0 = 0x07 has the SSE and AVX bits, giving `avx_state` but not `zmm_state`;
    // 0xe7 adds bits 5, 6 and 7 and gives both.
    const bool avx_state = all(xcr0, XCR0_SSE | XCR0_AVX);
    const bool zmm_state = avx_state && all(xcr0, XCR0_OPMASK | XCR0_ZMM_HI256 | XCR0_HI16_ZMM);
    if (avx_state) {
      s.set(F::avx, bit(ecx1, 28));
      s.set(F::fma, bit(ecx1, 12));
      s.set(F::avx2, bit(ebx7, 5));
      s.set(F::sha512, bit(eax7_1, 0));
      s.set(F::sm3, bit(eax7_1, 1));
      s.set(F::sm4, bit(eax7_1, 2));
      s.set(F::avxifma, bit(eax7_1, 23));
      s.set(F::avxneconvert, bit(edx7_1, 5));
      s.set(F::avxvnni, bit(eax7_1, 4));
      s.set(F::avxvnniint16, bit(edx7_1, 10));
      s.set(F::avxvnniint8, bit(edx7_1, 4));

      // The enclosing branch has already tested the XSAVE bit, so a constant is enough. Where the
      // AVX state is not enabled, none of the four xsave features is reported.
      s.set(F::xsave, true);
      if (max_leaf >= 13) {
        const u32 eax13 = cpuid(13, 1).eax;
        s.set(F::xsaveopt, bit(eax13, 0));
        s.set(F::xsavec, bit(eax13, 1));
        s.set(F::xsaves, bit(eax13, 3));
      }

      if (zmm_state && bit(ecx1, 12) && bit(ecx1, 29)) {
        s.set(F::avx512f, bit(ebx7, 16));
        s.set(F::avx512cd, bit(ebx7, 28));
        s.set(F::avx512er, bit(ebx7, 27));
        s.set(F::avx512pf, bit(ebx7, 26));
        s.set(F::avx512bw, bit(ebx7, 30));
        s.set(F::avx512dq, bit(ebx7, 17));
        s.set(F::avx512vl, bit(ebx7, 31));
        s.set(F::avx512ifma, bit(ebx7, 21));
        s.set(F::avx512vbmi, bit(ecx7, 1));
        s.set(F::avx512vpopcntdq, bit(ecx7, 14));
        s.set(F::avx512vbmi2, bit(ecx7, 6));
        s.set(F::avx512vnni, bit(ecx7, 11));
        s.set(F::avx512bitalg, bit(ecx7, 12));
        s.set(F::avx512bf16, bit(eax7_1, 5));
        s.set(F::avx512vp2intersect, bit(edx7, 8));
        s.set(F::avx512fp16, bit(edx7, 23));
      }
    }

    // This stands outside the AVX branch, so the AMX bits depend on the tile state alone, and both
    // tile bits must be enabled.
    if (all(xcr0, XCR0_TILECFG | XCR0_TILEDATA)) {
      s.set(F::amx_tile, bit(edx7, 24));
      s.set(F::amx_int8, bit(edx7, 25));
      s.set(F::amx_bf16, bit(edx7, 22));
      s.set(F::amx_fp16, bit(eax7_1, 21));
      s.set(F::amx_complex, bit(edx7_1, 8));
      if (max_leaf >= 0x1e) {
        const u32 eax1e = cpuid(0x1e, 1).eax;
        s.set(F::amx_fp8, bit(eax1e, 4));
        s.set(F::amx_transpose, bit(eax1e, 5));
        s.set(F::amx_tf32, bit(eax1e, 6));
        s.set(F::amx_avx512, bit(eax1e, 7));
        s.set(F::amx_movrs, bit(eax1e, 8));
      }
    }

    s.set(F::apxf, bit(edx7_1, 21) && (xcr0 & XCR0_APX) != 0);

    // AVX10 is the AVX-512 instruction set under a version number: usable
    // only where the AVX-512 registers are saved.
    if (bit(edx7_1, 19) && zmm_state) {
      s.set(F::avx10_1, true);
      // The low byte of EBX holds the version, so 2 or more sets `avx10_2` while `avx10_1` stays
      // set beside it.
      s.set(F::avx10_2, (cpuid(0x24, 0).ebx & 0xff) >= 2);
    }
  }

  // This tests the computed avx result, not the CPUID bit, and so must come after the XCR0 block:
  // a processor that has AVX loses bmi1 and bmi2 too when the system does not save the AVX state.
  if (vendor_is(leaf0, "GenuineIntel") && !s.has(F::avx)) {
    s.clear(F::bmi1);
    s.clear(F::bmi2);
  }
  return s.bits;
}

}  // namespace nolm::std_detect::detect::os
