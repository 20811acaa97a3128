/*
 * Builds, classifies and prints Unix-domain socket addresses, each kept as a `sockaddr_un` with a
 * length. Construction checks that the name fits and sets the length to cover just the bytes in
 * use. The accessors then derive the kind from that length and the first path byte, both seen
 * through `path_bytes`. Addresses queried from a live socket enter through `SocketAddr::new_` and
 * `from_parts`, and are read the same way afterwards.
 */
#include "std/src/os/unix/net/addr.h"

#include "core/src/bstr.h"
#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"

namespace nolm::std::os::unix::net {

io::Result<SockaddrUn> sockaddr_un(Path path) {
  SockaddrUn out;
  // The zero fill also supplies the path's terminating 0, since the copy below moves only the path
  // bytes.
  __builtin_memset(&out.addr, 0, sizeof out.addr);
  out.addr.sun_family = AF_UNIX;
  Slice<const u8> bytes = path.as_u8_slice();
  if (bytes.len != 0 && __builtin_memchr(bytes.ptr, 0, bytes.len) != nullptr)
    return Err(io::Error::const_error(io::error::PATH_INTERIOR_NUL));
  // The terminating 0 must fit as well.
  if (bytes.len >= sizeof out.addr.sun_path)
    return Err(io::Error::const_error(io::error::PATH_TOO_LONG_FOR_SUN_LEN));
  if (bytes.len != 0) __builtin_memcpy(out.addr.sun_path, bytes.ptr, bytes.len);
  // The 9-byte path `/tmp/sock` gives 2 + 9 + 1 = 12; an empty path gives 2, the unnamed form.
  out.len = ::socklen_t(SUN_PATH_OFFSET + (bytes.len == 0 ? 0 : bytes.len + 1));
  return Ok(out);
}

io::Result<SocketAddr> SocketAddr::from_pathname(Path path) {
  SockaddrUn c = NOLM_TRY(sockaddr_un(path));
  return Ok(SocketAddr(c.addr, c.len));
}

io::Result<SocketAddr> SocketAddr::from_abstract_name(Slice<const u8> name) {
  ::sockaddr_un addr;
  __builtin_memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A 107-byte name just fits: with the leading 0 it fills all 108 bytes.
  if (name.len + 1 > sizeof addr.sun_path)
    return Err(io::Error::const_error(ABSTRACT_NAME_TOO_LONG));
  if (name.len != 0) __builtin_memcpy(addr.sun_path + 1, name.ptr, name.len);
  // No terminator is counted, because the length alone ends the name: `abc` gives 2 + 1 + 3 = 6.
  // An empty name gives 3, which still reads back as abstract, not unnamed.
  return Ok(SocketAddr(addr, ::socklen_t(SUN_PATH_OFFSET + 1 + name.len)));
}

io::Result<SocketAddr> SocketAddr::from_parts(const ::sockaddr_un& addr, ::socklen_t len) {
  // A length of 0 (recvmsg from an unbound sender, some socketpair ends)
  // is the unnamed address; the kernel wrote nothing, not even the family.
  if (len == 0) {
    ::sockaddr_un unnamed;
    __builtin_memset(&unnamed, 0, sizeof unnamed);
    unnamed.sun_family = AF_UNIX;
    return Ok(SocketAddr(unnamed, ::socklen_t(SUN_PATH_OFFSET)));
  }
  if (addr.sun_family != AF_UNIX) return Err(io::Error::const_error(io::error::NOT_UNIX_SOCKET));
  return Ok(SocketAddr(addr, len));
}

Slice<const u8> SocketAddr::path_bytes() const {
  // Comparing first keeps the unsigned subtraction from wrapping when the length is below 2.
  usize n = len_ > SUN_PATH_OFFSET ? usize(len_) - SUN_PATH_OFFSET : 0;
  // A record never holds more than sun_path; the length is the caller's
  // word for how much of it is used.
  if (n > sizeof addr_.sun_path) n = sizeof addr_.sun_path;
  // The slice points into this object's own record, so it must not outlive the address.
  return Slice<const u8>(reinterpret_cast<const u8*>(addr_.sun_path), n);
}

Option<Path> SocketAddr::as_pathname() const {
  Slice<const u8> p = path_bytes();
  if (p.len == 0 || p.ptr[0] == 0) return None;
  // The last byte counted is the terminating 0.
  return Path(ffi::OsStr::from_bytes(Slice<const u8>(p.ptr, p.len - 1)));
}

Option<Slice<const u8>> SocketAddr::as_abstract_name() const {
  Slice<const u8> p = path_bytes();
  if (p.len == 0 || p.ptr[0] != 0) return None;
  return Slice<const u8>(p.ptr + 1, p.len - 1);
}

core::fmt::Result debug_unix_socket_addr(const SocketAddr& a, core::fmt::Formatter& f) {
  if (Option<Path> p = a.as_pathname(); p.is_some()) {
    NOLM_TRY(core::fmt::Debug<Path>::fmt(*p, f));
    return f.write_str(" (pathname)");
  }
  if (Option<Slice<const u8>> name = a.as_abstract_name(); name.is_some()) {
    NOLM_TRY(core::fmt::Debug<ByteStr>::fmt(ByteStr(*name), f));
    return f.write_str(" (abstract)");
  }
  return f.write_str("(unnamed)");
}

io::Result<SocketAddr> local_addr_of(const sys::net::Socket& s) {
  return SocketAddr::new_([&s](::sockaddr* a, ::socklen_t* l) { return s.socket_addr_raw(a, l); });
}

io::Result<SocketAddr> peer_addr_of(const sys::net::Socket& s) {
  return SocketAddr::new_([&s](::sockaddr* a, ::socklen_t* l) { return s.peer_addr_raw(a, l); });
}

core::fmt::Result debug_socket(Str name, const sys::net::Socket& s, bool with_peer,
                               core::fmt::Formatter& f) {
  core::fmt::DebugStruct d = f.debug_struct(name);
  i32 fd = s.as_raw_fd();
  d.field("fd", fd);
  io::Result<SocketAddr> local = local_addr_of(s);
  // A failed lookup only leaves its field out; the rest is still printed.
  if (local.is_ok()) d.field("local", local.value());
  if (with_peer) {
    io::Result<SocketAddr> peer = peer_addr_of(s);
    if (peer.is_ok()) d.field("peer", peer.value());
  }
  return d.finish();
}

}  // namespace nolm::std::os::unix::net
