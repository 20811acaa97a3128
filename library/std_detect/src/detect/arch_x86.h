// The x86 features this library can detect, numbered 0 to 76 in a fixed
// order; the number is the feature's bit in the detection result (see
// cache.h).
//
// `Feature::to_str` gives the feature's name, the same text the detection
// macro takes ("sse4.1", "amx-tile"); a number outside 0-76 panics with
// "internal error: entered unreachable code". `feature_by_name` is the
// reverse, at compile time only: an unknown name does not compile.
#pragma once

#include "core/src/api.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"

namespace nolm::std_detect::detect {

// The names, in number order.
inline constexpr Str FEATURE_NAMES[] = {
    "aes",
    "pclmulqdq",
    "rdrand",
    "rdseed",
    "tsc",
    "mmx",
    "sse",
    "sse2",
    "sse3",
    "ssse3",
    "sse4.1",
    "sse4.2",
    "sse4a",
    "sha",
    "avx",
    "avx2",
    "sha512",
    "sm3",
    "sm4",
    "avx512f",
    "avx512cd",
    "avx512er",
    "avx512pf",
    "avx512bw",
    "avx512dq",
    "avx512vl",
    "avx512ifma",
    "avx512vbmi",
    "avx512vpopcntdq",
    "avx512vbmi2",
    "gfni",
    "vaes",
    "vpclmulqdq",
    "avx512vnni",
    "avx512bitalg",
    "avx512bf16",
    "avx512vp2intersect",
    "avx512fp16",
    "avxifma",
    "avxneconvert",
    "avxvnni",
    "avxvnniint16",
    "avxvnniint8",
    "amx-tile",
    "amx-int8",
    "amx-bf16",
    "amx-fp16",
    "amx-complex",
    "amx-avx512",
    "amx-fp8",
    "amx-movrs",
    "amx-tf32",
    "amx-transpose",
    "apxf",
    "avx10.1",
    "avx10.2",
    "f16c",
    "fma",
    "bmi1",
    "bmi2",
    "lzcnt",
    "tbm",
    "popcnt",
    "fxsr",
    "xsave",
    "xsaveopt",
    "xsaves",
    "xsavec",
    "cmpxchg16b",
    "kl",
    "widekl",
    "adx",
    "rtm",
    "movbe",
    "movrs",
    "ermsb",
    "xop",
};
inline constexpr u32 FEATURE_COUNT = sizeof(FEATURE_NAMES) / sizeof(FEATURE_NAMES[0]);
static_assert(FEATURE_COUNT == 77);

class Feature {
 public:
  // Identifiers are the names with "." and "-" written "_".
  enum Id : u32 {
    aes,
    pclmulqdq,
    rdrand,
    rdseed,
    tsc,
    mmx,
    sse,
    sse2,
    sse3,
    ssse3,
    sse4_1,
    sse4_2,
    sse4a,
    sha,
    avx,
    avx2,
    sha512,
    sm3,
    sm4,
    avx512f,
    avx512cd,
    avx512er,
    avx512pf,
    avx512bw,
    avx512dq,
    avx512vl,
    avx512ifma,
    avx512vbmi,
    avx512vpopcntdq,
    avx512vbmi2,
    gfni,
    vaes,
    vpclmulqdq,
    avx512vnni,
    avx512bitalg,
    avx512bf16,
    avx512vp2intersect,
    avx512fp16,
    avxifma,
    avxneconvert,
    avxvnni,
    avxvnniint16,
    avxvnniint8,
    amx_tile,
    amx_int8,
    amx_bf16,
    amx_fp16,
    amx_complex,
    amx_avx512,
    amx_fp8,
    amx_movrs,
    amx_tf32,
    amx_transpose,
    apxf,
    avx10_1,
    avx10_2,
    f16c,
    fma,
    bmi1,
    bmi2,
    lzcnt,
    tbm,
    popcnt,
    fxsr,
    xsave,
    xsaveopt,
    xsaves,
    xsavec,
    cmpxchg16b,
    kl,
    widekl,
    adx,
    rtm,
    movbe,
    movrs,
    ermsb,
    xop,
  };
  static_assert(xop + 1 == FEATURE_COUNT);

  constexpr Feature(Id id) : index_(id) {}
  // Any number; only 0-76 name a feature.
  static constexpr Feature from_index(u32 index) { return Feature(index); }

  constexpr u32 index() const { return index_; }
  NOLM_API Str to_str(const Location& loc = Location::caller()) const;

  friend constexpr bool operator==(Feature a, Feature b) { return a.index_ == b.index_; }

 private:
  constexpr explicit Feature(u32 index) : index_(index) {}
  u32 index_;
};
static_assert(sizeof(Feature) == 4);

namespace internal {
// Not constexpr: reaching it in a constant evaluation is the compile error
// for a name that is not in the table.
void unknown_x86_feature_name();
}  // namespace internal

// The feature called `name`, at compile time.
consteval Feature::Id feature_by_name(Str name) {
  for (u32 i = 0; i < FEATURE_COUNT; ++i)
    if (FEATURE_NAMES[i] == name) return static_cast<Feature::Id>(i);
  internal::unknown_x86_feature_name();
  return Feature::aes;
}

}  // namespace nolm::std_detect::detect
