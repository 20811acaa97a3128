// Detecting the x86 features of this processor and operating system.
//
// `detect_features(processor)` reads the processor through a `Processor`
// (CPUID leaves and the XCR0 register) and returns a 128-bit set with bit
// n for feature n (arch_x86.h). `HARDWARE` reads the real instructions;
// tests pass synthetic processors.
//
// What is read, and the rules applied:
//   leaf 0               the largest basic leaf and the vendor; largest 0:
//                        no features at all
//   leaves 1, 7.0, 7.1   most feature bits (7.x only when the largest basic
//                        leaf is 7 or more; otherwise they read as 0)
//   0x80000000/1         lzcnt, and sse4a, tbm and xop for AMD and Hygon
//                        only
//   0x19                 key locker details, when leaf 7.0 reports it
//   XCR0 (XGETBV 0)      only when the processor has XSAVE and the system
//                        has enabled it (OSXSAVE): which register states
//                        the system saves on a context switch
//     SSE + AVX state    avx, fma, avx2 and the other VEX-encoded features,
//                        xsave and (leaf 13.1) xsaveopt, xsavec, xsaves
//     + opmask and ZMM   (with FMA and F16C) the AVX-512 features
//     tile state         the AMX features (and leaf 30.1 for the newer ones)
//     APX state          apxf
//   0x24                 the AVX10 version, when leaf 7.1 reports AVX10 and
//                        the system saves the AVX-512 register state
// Features that need no register state of their own (aes, sse*, f16c,
// gfni, vaes, vpclmulqdq, bmi1/2, ...) follow their CPUID bits directly.
// On Intel processors without avx, bmi1 and bmi2 are cleared as well.
#pragma once

#include "core/src/api.h"
#include "core/src/primitive.h"

namespace nolm::std_detect::detect::os {

struct CpuidResult {
  u32 eax;
  u32 ebx;
  u32 ecx;
  u32 edx;
};

// Where the readings come from: CPUID with EAX = leaf and ECX = subleaf,
// and XGETBV of an extended control register.
struct Processor {
  CpuidResult (*cpuid)(const void* self, u32 leaf, u32 subleaf);
  u64 (*xgetbv)(const void* self, u32 xcr);
  const void* self;
};

// The instructions themselves.
NOLM_API extern const Processor HARDWARE;

// The feature set of `processor`: bit n is feature n.
NOLM_API u128 detect_features(const Processor& processor);

}  // namespace nolm::std_detect::detect::os
