// CPU feature detection for programs.
//
//   if (NOLM_IS_X86_FEATURE_DETECTED("avx2")) { ... }
//
// The name is one of the 77 of arch_x86.h and is checked when the program
// compiles (a misspelt name is a compile error); the test is a load of one
// cached word and a bit test once the first test in the process has run
// the detection. `check_for(Feature)` is the same for a feature chosen at
// run time.
#pragma once

#include "std_detect/src/detect/arch_x86.h"
#include "std_detect/src/detect/cache.h"

// The name is looked up in a constexpr variable so that an unknown one is
// reported at the lookup by every compiler.
#define NOLM_IS_X86_FEATURE_DETECTED(name)                            \
  ([]() -> bool {                                                     \
    constexpr ::nolm::std_detect::detect::Feature::Id nolm_feature_ = \
        ::nolm::std_detect::detect::feature_by_name(name);            \
    return ::nolm::std_detect::detect::check_for<nolm_feature_>();    \
  }())
