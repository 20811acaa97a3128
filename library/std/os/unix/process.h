// `std::os::unix::process`: the Unix settings of a command (ids, groups,
// process group, setsid, chroot, `pre_exec`, `arg0`, process descriptors) and
// raw exit statuses.
#pragma once

#include "std/src/os/unix/process.h"
