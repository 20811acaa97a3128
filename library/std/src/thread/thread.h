// `Thread`: the handle of a thread, shared by reference counting.
//
// A handle points at one heap record (an `Arc`), so copies are cheap and
// every copy sees the same thread:
//
//   id      ThreadId
//   name    optional ThreadNameString (bytes with their NUL)
//   parker  the thread's futex parker (see sys/sync/thread_parking/futex.h)
//
// Name lookup: the stored name; else "main" for the thread that ran
// start-up (its id is `rt::MAIN`); else nothing.
//
// `park` may only be called on the calling thread's own handle; `unpark`
// from anywhere. A panic inside the parking code cannot be allowed to leave
// the parker half-updated, so it ends the process with "an irrecoverable
// error occurred while synchronizing threads".
//
// Debug: `Thread { id: ThreadId(1), name: Some("main"), .. }`.
#pragma once

#include <utility>

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/string.h"
#include "alloc/src/sync.h"
#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/time.h"
#include "std/src/sys/sync/thread_parking/futex.h"
#include "std/src/thread/id.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::thread {

// A thread name as a C string: the owned bytes and their terminating NUL.
class ThreadNameString {
 public:
  // Appends a NUL to `name`; panics "thread name may not contain interior
  // null bytes" (with the NulError) when `name` holds a 0 byte.
  NOLM_API static ThreadNameString from(::nolm::alloc::string::String name,
                                        const Location& loc = Location::caller());

  ThreadNameString(ThreadNameString&& o) noexcept : c_(o.c_) { o.c_ = moved_from(); }
  ThreadNameString(const ThreadNameString&) = delete;
  ThreadNameString& operator=(const ThreadNameString&) = delete;
  ThreadNameString& operator=(ThreadNameString&&) = delete;
  ~ThreadNameString() { release(); }

  const ::nolm::alloc::ffi::CStr& as_cstr() const { return c_; }
  // The name without its NUL; valid UTF-8 since it was made from a String.
  Str as_str() const {
    return Str(reinterpret_cast<const char*>(c_.to_bytes().ptr), c_.count_bytes());
  }

 private:
  explicit ThreadNameString(::nolm::alloc::ffi::CStr c) : c_(c) {}
  // A view of length 0 (no NUL at all): owns nothing.
  static ::nolm::alloc::ffi::CStr moved_from() {
    return ::nolm::alloc::ffi::CStr::from_bytes_with_nul_unchecked(Slice<const u8>(nullptr, 0));
  }
  NOLM_API void release();

  ::nolm::alloc::ffi::CStr c_;  // the owned block, or length 0 once moved from
};
static_assert(sizeof(ThreadNameString) == 16);

namespace internal {

// The shared record behind a handle.
struct Inner {
  Inner(ThreadId id_, Option<ThreadNameString> name_) : id(id_), name(::std::move(name_)) {}

  ThreadId id;
  Option<ThreadNameString> name;
  sys::sync::thread_parking::Parker parker;
};

}  // namespace internal

// Turns a panic that unwinds through the parking code into the runtime
// abort "an irrecoverable error occurred while synchronizing threads".
// Disarm it on the normal path; only an unwinding destructor fires it.
class PanicGuard {
 public:
  PanicGuard() = default;
  PanicGuard(const PanicGuard&) = delete;
  PanicGuard& operator=(const PanicGuard&) = delete;
  ~PanicGuard() {
    if (armed_) fire();
  }
  void disarm() { armed_ = false; }

 private:
  [[noreturn]] NOLM_API NOLM_COLD static void fire();
  bool armed_ = true;
};

class Thread {
 public:
  using Inner = internal::Inner;

  // A handle for the thread with `id`; panics when `name` holds a 0 byte.
  NOLM_API static Thread new_(ThreadId id, Option<::nolm::alloc::string::String> name,
                              const Location& loc = Location::caller());
  NOLM_API static Thread new_unnamed(ThreadId id);

  ThreadId id() const { return inner_->id; }
  // The name without NUL, or "main", or nothing (see the top of this file).
  NOLM_API Option<Str> name() const;
  // The same with its NUL.
  NOLM_API Option<const ::nolm::alloc::ffi::CStr*> cname() const;

  // Makes the thread's token available, waking it if it is parked.
  NOLM_API void unpark() const;
  // Blocks until the token is available. The calling thread's own handle
  // only.
  NOLM_API void park() const;
  // Blocks at most `timeout` (one sleep; may return early). The calling
  // thread's own handle only.
  NOLM_API void park_timeout(core::time::Duration timeout) const;

  // Gives up this handle's reference; `from_raw` takes it back.
  const Inner* into_raw() && { return ::std::move(inner_).into_raw(); }
  static Thread from_raw(const Inner* record) {
    return Thread(::nolm::alloc::sync::Arc<Inner>::from_raw(record));
  }
  // The record's address (identifies the thread while a handle lives).
  const Inner* as_ptr() const { return inner_.get(); }
  static bool ptr_eq(const Thread& a, const Thread& b) {
    return ::nolm::alloc::sync::Arc<Inner>::ptr_eq(a.inner_, b.inner_);
  }
  const Inner& inner() const { return *inner_; }

 private:
  explicit Thread(::nolm::alloc::sync::Arc<Inner> inner) : inner_(::std::move(inner)) {}

  ::nolm::alloc::sync::Arc<Inner> inner_;
};
static_assert(sizeof(Thread) == sizeof(void*));

}  // namespace nolm::std::thread

template <>
struct nolm::core::fmt::Debug<nolm::std::thread::Thread> {
  NOLM_API static Result fmt(const nolm::std::thread::Thread& t, Formatter& f);
};
