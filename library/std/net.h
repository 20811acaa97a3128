// `std::net`: IP and socket addresses, TCP and UDP sockets, name lookup.
#pragma once

#include "std/src/net/mod.h"
