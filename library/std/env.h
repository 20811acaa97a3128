// `std::env`: arguments, environment variables and the special directories.
#pragma once

#include "std/src/env.h"
