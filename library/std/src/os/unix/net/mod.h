// Unix-domain sockets: streams, listeners and datagram sockets over
// AF_UNIX, their addresses (path, abstract or unnamed), peer credentials,
// and ancillary data for passing descriptors and credentials.
#pragma once

#include "std/src/os/unix/net/addr.h"
#include "std/src/os/unix/net/ancillary.h"
#include "std/src/os/unix/net/datagram.h"
#include "std/src/os/unix/net/listener.h"
#include "std/src/os/unix/net/stream.h"
#include "std/src/os/unix/net/ucred.h"
