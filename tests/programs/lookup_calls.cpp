// Fixture: which address conversions ask the resolver.
//
// The program defines its own `getaddrinfo`, which the library's call
// resolves to (an executable's definitions come first in symbol lookup); it
// counts the calls and hands each to the C library's own function.
//
//   lookup_calls TEXT...     one line per text: "<text> calls=<n> <result>"
//                            where <result> is the first address or the error
//   lookup_calls -p HOST PORT  the same for the (host, port) form
//
// Two names fail without reaching the C library (so no resolver is ever
// asked): "fail-noname" answers EAI_NONAME, "fail-system" EAI_SYSTEM with
// errno EACCES.
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/net/mod.h"

namespace {

int calls = 0;
using GetaddrinfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
  static GetaddrinfoFn real = reinterpret_cast<GetaddrinfoFn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  ++calls;
  if (node != nullptr && strcmp(node, "fail-noname") == 0) return EAI_NONAME;
  if (node != nullptr && strcmp(node, "fail-system") == 0) {
    errno = EACCES;
    return EAI_SYSTEM;
  }
  return real(node, service, hints, res);
}

namespace {

void report(const char* label, nolm::std::io::Result<nolm::std::net::SocketAddrs> r) {
  nolm::String result;
  if (r.is_err()) {
    result = NOLM_FORMAT("error: {}", r.error());
  } else {
    nolm::Option<nolm::std::net::SocketAddr> first = r.value().next();
    result = first.is_some() ? NOLM_FORMAT("{}", *first) : nolm::String::from("empty");
  }
  printf("%s calls=%d %.*s\n", label, calls, int(result.len()), result.as_str().ptr);
  calls = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "-p") == 0) {
    nolm::Str host = nolm::Str::from_cstr(argv[2]);
    nolm::u16 port = nolm::u16(atoi(argv[3]));
    report(argv[2], nolm::std::net::to_socket_addrs(std::pair<nolm::Str, nolm::u16>(host, port)));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    report(argv[i], nolm::std::net::to_socket_addrs(nolm::Str::from_cstr(argv[i])));
  }
  return 0;
}
