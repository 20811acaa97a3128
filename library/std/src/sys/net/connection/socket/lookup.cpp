/*
 * Turns a host name into a sequence of socket addresses through the C library's resolver. resolve
 * makes the blocking getaddrinfo call and hands the whole result list to a LookupHost, or maps the
 * failure code to an error through lookup_error. next then walks that list without further
 * lookups, and release frees it from its head.
 */
#include "std/src/sys/net/connection/socket/lookup.h"

#include <errno.h>
#include <sys/socket.h>

#include "alloc/src/string.h"
#include "std/src/sys/net/socket_addr.h"
#include "std/src/sys/pal/common/small_c_string.h"
#include "std/src/sys/pal/unix/os.h"

extern "C" int __res_init(void);

namespace nolm::std::sys::net::connection::socket {

namespace {

io::Error lookup_error(int code) {
  // The resolver configuration is read once per process by C libraries
  // before 2.26; re-read it so that a later lookup can succeed.
  Option<::std::pair<usize, usize>> version = pal::unix::os::glibc_version();
  // Version 2.25 passes this test and 2.26 does not; an unknown version skips the reload.
  if (version.is_some() && (version->first < 2 || (version->first == 2 && version->second < 26))) {
    ::__res_init();
  }
  if (code == EAI_SYSTEM) return io::Error::last_os_error();
  ::nolm::alloc::string::String text =
      ::nolm::alloc::string::String::from("failed to lookup address information: ");
  const char* detail = ::gai_strerror(code);
  Str d = Str::from_cstr(detail);
  // The message is converted lossily because its bytes need not be valid UTF-8.
  text.push_str(
      ::nolm::alloc::string::String::from_utf8_lossy(Slice<const u8>(d.bytes(), d.len)).as_str());
  return io::Error::new_text(io::ErrorKind::Uncategorized, text.as_str());
}

}  // namespace

io::Result<LookupHost> LookupHost::resolve(Slice<const u8> host, u16 port) {
  return pal::common::run_with_cstr(host,
                                    [&](::nolm::alloc::ffi::CStr c) -> io::Result<LookupHost> {
                                      ::addrinfo hints;
                                      __builtin_memset(&hints, 0, sizeof hints);
                                      // Without a socket type, getaddrinfo would list the same
                                      // address once for each type.
                                      hints.ai_socktype = SOCK_STREAM;
                                      ::addrinfo* list = nullptr;
                                      // With no service given, the entries carry port 0, which is
                                      // why next puts in the stored port.
                                      int r = ::getaddrinfo(c.as_ptr(), nullptr, &hints, &list);
                                      if (r != 0) return Err(lookup_error(r));
                                      return Ok(LookupHost(list, port));
                                    });
}

Option<core::net::SocketAddr> LookupHost::next() {
  while (cur_ != nullptr) {
    ::addrinfo* entry = cur_;
    // Advanced before the checks, so that a skipped entry cannot be visited again and stall the
    // loop.
    cur_ = entry->ai_next;
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    io::Result<core::net::SocketAddr> addr = socket_addr_from_c(
        reinterpret_cast<const ::sockaddr_storage*>(entry->ai_addr), entry->ai_addrlen);
    if (addr.is_err()) continue;
    core::net::SocketAddr a = addr.value();
    a.set_port(port_);
    return a;
  }
  return None;
}

void LookupHost::release() {
  // Frees from the head, since cur_ may have moved on or reached the end. The null test covers
  // moved-from objects, and clearing both pointers makes a second release harmless.
  if (original_ != nullptr) ::freeaddrinfo(original_);
  original_ = nullptr;
  cur_ = nullptr;
}

}  // namespace nolm::std::sys::net::connection::socket
