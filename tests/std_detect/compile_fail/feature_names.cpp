// Case 0 compiles; case 1 names a feature that does not exist.
#include "std_detect/src/detect/mod.h"

bool probe() {
#if CASE == 0
  return NOLM_IS_X86_FEATURE_DETECTED("avx2") && NOLM_IS_X86_FEATURE_DETECTED("amx-tile");
#elif CASE == 1
  return NOLM_IS_X86_FEATURE_DETECTED("avx3");
#endif
}
