// The network address types of `core`: IP addresses, socket addresses, their
// parser and text forms. The operating-system side (socket records, sockets,
// name lookup) is in `std::net`.
#pragma once

#include "core/src/net/addr_parse_error.h"
#include "core/src/net/ip_addr.h"
#include "core/src/net/socket_addr.h"
