// `std::process`: commands, children and their exit statuses; exiting and
// aborting the process (Unix extensions included).
#pragma once

#include "std/src/process.h"
