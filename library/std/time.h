// `std::time`: `Duration`, `Instant` and `SystemTime`.
#pragma once

#include "std/src/time.h"
