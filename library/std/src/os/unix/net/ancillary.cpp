#include "std/src/os/unix/net/ancillary.h"

#include "core/src/fmt/builders.h"
#include "core/src/fmt/num.h"

namespace nolm::std::os::unix::net {

using ancillary::cmsg_align;
using ancillary::CMSG_HEADER;
using ancillary::cmsg_len;
using ancillary::cmsg_space;

namespace {

struct Header {
  u64 len;
  i32 level;
  i32 type;
};
static_assert(sizeof(Header) == CMSG_HEADER);

// The header at `pos`; the caller made sure 16 bytes are there.
Header header_at(const u8* buf, usize pos) {
  Header h;
  __builtin_memcpy(&h, buf + pos, sizeof h);
  return h;
}

// The position of the header after the one at `pos`, or none when the walk
// ends there: the current header is too short, the step would not advance,
// or the next header or its data would pass `used`.
Option<usize> next_header(const u8* buf, usize used, usize pos) {
  u64 len = header_at(buf, pos).len;
  if (len < CMSG_HEADER) return None;
  usize next;
  if (len > used || __builtin_add_overflow(pos, usize(cmsg_align(len)), &next)) return None;
  if (next <= pos || next > used || used - next < CMSG_HEADER) return None;
  u64 next_len = header_at(buf, next).len;
  if (next_len > used - next) return None;
  return next;
}

}  // namespace

Option<Result<AncillaryData, AncillaryError>> Messages::next() {
  if (done_) return None;
  usize pos;
  if (!started_) {
    started_ = true;
    if (buf_.len < CMSG_HEADER) {
      done_ = true;
      return None;
    }
    pos = 0;
  } else {
    Option<usize> n = next_header(buf_.ptr, buf_.len, pos_);
    if (n.is_none()) {
      done_ = true;
      return None;
    }
    pos = *n;
  }
  Header h = header_at(buf_.ptr, pos);
  // A message must lie inside the used length, header and data alike.
  if (h.len < CMSG_HEADER || h.len > buf_.len - pos) {
    done_ = true;
    return None;
  }
  pos_ = pos;
  Slice<const u8> data(buf_.ptr + pos + CMSG_HEADER, usize(h.len) - CMSG_HEADER);
  if (h.level == SOL_SOCKET && h.type == SCM_RIGHTS)
    return Result<AncillaryData, AncillaryError>(
        Ok(AncillaryData(AncillaryData::Kind::ScmRights, data)));
  if (h.level == SOL_SOCKET && h.type == SCM_CREDENTIALS)
    return Result<AncillaryData, AncillaryError>(
        Ok(AncillaryData(AncillaryData::Kind::ScmCredentials, data)));
  return Result<AncillaryData, AncillaryError>(Err(AncillaryError::Unknown(h.level, h.type)));
}

bool SocketAncillary::add_to_ancillary_data(const void* data, usize count, usize size, int type) {
  // The data length must fit the kernel's 32-bit lengths.
  if (count > usize(0xFFFF'FFFFu) / size) return false;
  usize n = count * size;
  usize space = cmsg_space(n);
  usize new_len;
  if (__builtin_add_overflow(usize(length_), space, &new_len) || new_len > buffer_.len)
    return false;

  u8* buf = buffer_.ptr;
  __builtin_memset(buf + length_, 0, space);

  // The new header goes after the last one of the walk, which for content
  // built here or by the kernel is exactly the zeroed space.
  usize last = 0;
  for (Option<usize> p = next_header(buf, new_len, 0); p.is_some();
       p = next_header(buf, new_len, last))
    last = *p;
  // Content whose lengths disagree with the used length could put the last
  // header elsewhere; writing there could pass the buffer's end.
  if (last > new_len || new_len - last < cmsg_len(n)) return false;

  Header h{u64(cmsg_len(n)), SOL_SOCKET, type};
  __builtin_memcpy(buf + last, &h, sizeof h);
  if (n != 0) __builtin_memcpy(buf + last + CMSG_HEADER, data, n);
  length_ = new_len;
  return true;
}

bool SocketAncillary::add_fds(Slice<const RawFd> fds) {
  return add_to_ancillary_data(fds.ptr, fds.len, sizeof(RawFd), SCM_RIGHTS);
}

bool SocketAncillary::add_creds(Slice<const UCred> creds) {
  return add_to_ancillary_data(creds.ptr, creds.len, sizeof(UCred), SCM_CREDENTIALS);
}

io::Result<RecvAncillary> recv_vectored_with_ancillary_from(const sys::net::Socket& s,
                                                            Slice<io::IoSliceMut> bufs,
                                                            SocketAncillary& ancillary) {
  ::sockaddr_un name;
  __builtin_memset(&name, 0, sizeof name);
  ::msghdr msg;
  __builtin_memset(&msg, 0, sizeof msg);
  msg.msg_name = &name;
  msg.msg_namelen = sizeof name;
  // IoSliceMut is laid out as an iovec.
  msg.msg_iov = reinterpret_cast<::iovec*>(bufs.ptr);
  msg.msg_iovlen = bufs.len;
  Slice<u8> control = ancillary.buffer();
  if (control.len != 0) {
    msg.msg_control = control.ptr;
    msg.msg_controllen = control.len;
  }
  usize count = NOLM_TRY(s.recv_msg(msg));
  usize used = msg.msg_controllen <= control.len ? usize(msg.msg_controllen) : control.len;
  ancillary.set_received(used, (msg.msg_flags & MSG_CTRUNC) != 0);
  SocketAddr addr = NOLM_TRY(SocketAddr::from_parts(name, msg.msg_namelen));
  return Ok(RecvAncillary{count, (msg.msg_flags & MSG_TRUNC) != 0, addr});
}

io::Result<usize> send_vectored_with_ancillary_to(const sys::net::Socket& s,
                                                  Slice<const io::IoSlice> bufs,
                                                  const SocketAncillary& ancillary,
                                                  Option<Path> path) {
  ::msghdr msg;
  __builtin_memset(&msg, 0, sizeof msg);
  SockaddrUn dst;
  if (path.is_some()) {
    dst = NOLM_TRY(sockaddr_un(*path));
    msg.msg_name = &dst.addr;
    msg.msg_namelen = dst.len;
  }
  // sendmsg only reads the spans.
  msg.msg_iov = const_cast<::iovec*>(reinterpret_cast<const ::iovec*>(bufs.ptr));
  msg.msg_iovlen = bufs.len;
  if (ancillary.len() != 0) {
    msg.msg_control = ancillary.buffer().ptr;
    msg.msg_controllen = ancillary.len();
  }
  return s.send_msg(msg);
}

}  // namespace nolm::std::os::unix::net

nolm::core::fmt::Result nolm::core::fmt::Debug<nolm::std::os::unix::net::AncillaryError>::fmt(
    const nolm::std::os::unix::net::AncillaryError& e, Formatter& f) {
  DebugStruct d = f.debug_struct("Unknown");
  d.field("cmsg_level", e.cmsg_level);
  d.field("cmsg_type", e.cmsg_type);
  return d.finish();
}
