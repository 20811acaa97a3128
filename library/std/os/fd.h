// `std::os::fd`: owned and borrowed file descriptors.
#pragma once

#include "std/src/os/fd/owned.h"
#include "std/src/os/fd/raw.h"
