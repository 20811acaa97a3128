// Owned and borrowed descriptors.
//
// `OwnedFd` is the single owner of one open descriptor: dropping it closes
// the descriptor once, ignoring whatever `close` reports (EINTR and EBADF
// included, since retrying a close may close a number another thread has
// just been given). Moving it transfers ownership; a moved-from value holds
// -1 and closes nothing. -1 is never a valid owned descriptor, so
// `from_raw_fd(-1)` panics with "fd != -1".
//
// `BorrowedFd` is the number lent by an owner for as long as the owner
// lives; it closes nothing and copies freely.
//
// Both print in Debug form as `OwnedFd { fd: 3 }` / `BorrowedFd { fd: 3 }`.
#pragma once

#include "core/src/mem/relocate.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panic/location.h"
#include "core/src/fmt/traits.h"
#include "std/src/io/error.h"
#include "std/src/os/fd/raw.h"

namespace nolm::std::os::fd {

class OwnedFd;

// Panics with "fd != -1" at the library's fixed location when `fd` is -1;
// every owner taking over a raw number goes through this check.
NOLM_API void assert_fd_not_minus_one(RawFd fd);

class BorrowedFd {
 public:
  // Lends `fd`, which the caller keeps open for as long as the result is
  // used.
  static BorrowedFd borrow_raw(RawFd fd) { return BorrowedFd(fd); }

  RawFd as_raw_fd() const { return fd_; }

  // A new owner of a duplicate of this descriptor: the lowest free number
  // not below 3, close-on-exec.
  NOLM_API io::Result<OwnedFd> try_clone_to_owned() const;

 private:
  friend class OwnedFd;
  explicit BorrowedFd(RawFd fd) : fd_(fd) {}

  RawFd fd_;
};
static_assert(sizeof(BorrowedFd) == 4);

class OwnedFd {
 public:
  // Takes ownership of the open descriptor `fd`; -1 panics with "fd != -1".
  static OwnedFd from_raw_fd(RawFd fd) {
    assert_fd_not_minus_one(fd);
    return OwnedFd(fd);
  }

  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      close_now();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { close_now(); }

  RawFd as_raw_fd() const { return fd_; }
  BorrowedFd as_fd() const { return BorrowedFd(fd_); }
  // Gives the number up; the descriptor stays open and this value is empty.
  RawFd into_raw_fd() && {
    RawFd fd = fd_;
    fd_ = -1;
    return fd;
  }

  NOLM_API io::Result<OwnedFd> try_clone() const;

 private:
  friend class BorrowedFd;
  explicit OwnedFd(RawFd fd) : fd_(fd) {}
  NOLM_API void close_now();

  RawFd fd_;
};
static_assert(sizeof(OwnedFd) == 4);

}  // namespace nolm::std::os::fd

template <>
struct nolm::core::fmt::Debug<nolm::std::os::fd::OwnedFd> {
  NOLM_API static Result fmt(const nolm::std::os::fd::OwnedFd& fd, Formatter& f);
};
template <>
struct nolm::core::fmt::Debug<nolm::std::os::fd::BorrowedFd> {
  NOLM_API static Result fmt(const nolm::std::os::fd::BorrowedFd& fd, Formatter& f);
};

NOLM_TRIVIALLY_RELOCATABLE(nolm::std::os::fd::OwnedFd);
