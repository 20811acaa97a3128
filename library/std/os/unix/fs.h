// `std::os::unix::fs`: symbolic links, ownership, chroot and FIFOs.
#pragma once

#include "std/src/os/unix/fs.h"
