// `std::ffi`: OS strings and C strings.
#pragma once

#include "alloc/src/ffi/c_str.h"
#include "std/src/ffi/mod.h"
