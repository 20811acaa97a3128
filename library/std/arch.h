// CPU features: `NOLM_IS_X86_FEATURE_DETECTED("avx2")`.
#pragma once

#include "std_detect/src/detect/mod.h"
