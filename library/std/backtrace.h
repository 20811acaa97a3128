// `std::backtrace`: capturing and printing the stack with function names, files
// and lines.
#pragma once

#include "std/src/backtrace.h"
