// `std::process`: exiting and aborting the process.
#pragma once

#include "std/src/process.h"
