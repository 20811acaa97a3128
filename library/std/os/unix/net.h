// `std::os::unix::net`: Unix-domain stream, listener and datagram sockets,
// their addresses, peer credentials and ancillary data.
#pragma once

#include "std/src/os/unix/net/mod.h"
