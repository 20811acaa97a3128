// Ancillary data: the control messages sent and received beside the bytes
// of a Unix-domain socket, used here to pass descriptors (SCM_RIGHTS) and
// credentials (SCM_CREDENTIALS).
//
// `SocketAncillary` works in a buffer the caller provides. Its used length
// covers a sequence of messages in the kernel's layout:
//
//   offset 0   u64  cmsg_len     16 + data bytes (padding not counted)
//   offset 8   i32  cmsg_level   SOL_SOCKET (1) for both kinds here
//   offset 12  i32  cmsg_type    SCM_RIGHTS (1) / SCM_CREDENTIALS (2)
//   offset 16       data         4-byte descriptors / 12-byte UCred records
//
// each message padded to a multiple of 8 (CMSG_SPACE(n) = 16 + n rounded up
// to 8, so three descriptors take 32 bytes). `add_fds` / `add_creds`
// append one message and return false, changing nothing, when it does not
// fit. After a receive the used length is what the kernel wrote and
// `truncated()` tells that some control data was cut off (MSG_CTRUNC).
// Received descriptors are close-on-exec; they belong to the caller, who
// must take and close them.
//
// `messages()` walks the messages of the used length: each yields
// `AncillaryData` (ScmRights or ScmCredentials, iterators over its data) or
// the error `Unknown` with the level and type of any other message; the
// walk goes on after an unknown message. A message whose length runs past
// the used length ends the walk, so nothing outside the buffer is read.
// The buffer need not be aligned: every field is read and written bytewise.
#pragma once

#include <sys/socket.h>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/traits.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/slice/slice.h"
#include "std/src/os/fd/raw.h"
#include "std/src/io/io_slice.h"
#include "std/src/os/unix/net/addr.h"
#include "std/src/os/unix/net/ucred.h"
#include "std/src/sys/net/connection/socket/socket.h"

namespace nolm::std::os::unix::net {

using os::fd::RawFd;

namespace ancillary {
inline constexpr usize CMSG_HEADER = 16;
static_assert(sizeof(::cmsghdr) == CMSG_HEADER);
constexpr usize cmsg_align(usize n) {
  return (n + 7) & ~usize(7);
}
// CMSG_SPACE and CMSG_LEN of `n` data bytes.
constexpr usize cmsg_space(usize n) {
  return cmsg_align(n) + CMSG_HEADER;
}
constexpr usize cmsg_len(usize n) {
  return n + CMSG_HEADER;
}
static_assert(cmsg_space(12) == 32 && cmsg_len(12) == 28);
}  // namespace ancillary

// The items of one message's data, `sizeof(T)` bytes each, read bytewise.
template <class T>
class AncillaryDataIter {
 public:
  explicit AncillaryDataIter(Slice<const u8> data) : data_(data) {}
  Option<T> next() {
    if (data_.len < sizeof(T)) return None;
    T value;
    __builtin_memcpy(&value, data_.ptr, sizeof(T));
    data_ = Slice<const u8>(data_.ptr + sizeof(T), data_.len - sizeof(T));
    return value;
  }
  Slice<const u8> as_bytes() const { return data_; }

 private:
  Slice<const u8> data_;
};

// The descriptors of an SCM_RIGHTS message.
class ScmRights : public AncillaryDataIter<RawFd> {
 public:
  using AncillaryDataIter<RawFd>::AncillaryDataIter;
};
// The credential records of an SCM_CREDENTIALS message.
class ScmCredentials : public AncillaryDataIter<UCred> {
 public:
  using AncillaryDataIter<UCred>::AncillaryDataIter;
};

// One known message.
class AncillaryData {
 public:
  enum class Kind : u8 { ScmRights, ScmCredentials };

  AncillaryData(Kind k, Slice<const u8> data) : kind_(k), data_(data) {}
  Kind kind() const { return kind_; }
  bool is_scm_rights() const { return kind_ == Kind::ScmRights; }
  bool is_scm_credentials() const { return kind_ == Kind::ScmCredentials; }
  Option<ScmRights> as_scm_rights() const {
    if (!is_scm_rights()) return None;
    return ScmRights(data_);
  }
  Option<ScmCredentials> as_scm_credentials() const {
    if (!is_scm_credentials()) return None;
    return ScmCredentials(data_);
  }
  Slice<const u8> data() const { return data_; }

 private:
  Kind kind_;
  Slice<const u8> data_;
};

// A message of a level or type this library does not read.
struct AncillaryError {
  enum class Kind : u8 { Unknown };
  Kind kind = Kind::Unknown;
  i32 cmsg_level;
  i32 cmsg_type;

  static AncillaryError Unknown(i32 level, i32 type) { return {Kind::Unknown, level, type}; }
  friend bool operator==(const AncillaryError&, const AncillaryError&) = default;
};

// The walk over the messages of a used length.
class Messages {
 public:
  explicit Messages(Slice<const u8> used) : buf_(used) {}
  NOLM_API Option<Result<AncillaryData, AncillaryError>> next();

 private:
  Slice<const u8> buf_;
  usize pos_ = 0;
  bool started_ = false;
  bool done_ = false;
};

class SocketAncillary {
 public:
  explicit SocketAncillary(Slice<u8> buffer) : buffer_(buffer) {}
  static SocketAncillary new_(Slice<u8> buffer) { return SocketAncillary(buffer); }

  usize capacity() const { return buffer_.len; }
  bool is_empty() const { return length_ == 0; }
  usize len() const { return length_; }
  // Whether the last receive cut control data off (MSG_CTRUNC).
  bool truncated() const { return truncated_; }
  Messages messages() const { return Messages(Slice<const u8>(buffer_.ptr, length_)); }
  void clear() {
    length_ = 0;
    truncated_ = false;
  }

  // One SCM_RIGHTS message with `fds`; false when it does not fit.
  NOLM_API bool add_fds(Slice<const RawFd> fds);
  // One SCM_CREDENTIALS message with `creds`; false when it does not fit.
  NOLM_API bool add_creds(Slice<const UCred> creds);

  // The buffer handed to recvmsg / sendmsg, and the state recvmsg leaves.
  Slice<u8> buffer() const { return buffer_; }
  void set_received(usize length, bool truncated) {
    length_ = length;
    truncated_ = truncated;
  }

 private:
  bool add_to_ancillary_data(const void* data, usize count, usize size, int type);

  Slice<u8> buffer_;
  u64 length_ = 0;
  bool truncated_ = false;
};
static_assert(sizeof(SocketAncillary) == 32);

// What a receive with ancillary data reports besides the control messages.
struct RecvAncillary {
  usize count;      // bytes received
  bool truncated;   // the datagram was longer than the buffers (MSG_TRUNC)
  SocketAddr addr;  // the sender
};

// recvmsg(MSG_CMSG_CLOEXEC) into `bufs`, the sender's address record and
// the ancillary buffer (none when its capacity is 0); afterwards the
// ancillary's used length is what the kernel wrote and its truncated flag
// is MSG_CTRUNC.
NOLM_API io::Result<RecvAncillary> recv_vectored_with_ancillary_from(const sys::net::Socket& s,
                                                                     Slice<io::IoSliceMut> bufs,
                                                                     SocketAncillary& ancillary);
// sendmsg(MSG_NOSIGNAL) of `bufs` with the ancillary's messages (none when
// it is empty), to `path` when one is given.
NOLM_API io::Result<usize> send_vectored_with_ancillary_to(const sys::net::Socket& s,
                                                           Slice<const io::IoSlice> bufs,
                                                           const SocketAncillary& ancillary,
                                                           Option<Path> path);

}  // namespace nolm::std::os::unix::net

template <>
struct nolm::core::fmt::Debug<nolm::std::os::unix::net::AncillaryError> {
  NOLM_API static Result fmt(const nolm::std::os::unix::net::AncillaryError& e, Formatter& f);
};
