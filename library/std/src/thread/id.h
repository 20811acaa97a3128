// `ThreadId`: a process-unique, never-zero 64-bit thread identity, and the
// calling thread's id slot.
//
// Ids come from one process-wide counter (`ThreadId::COUNTER`, starting at
// 0) by compare-and-exchange counter -> counter + 1, so the first id is 1
// and ids are never reused; a counter at 2^64 - 1 panics "failed to
// generate unique thread ID: bitspace exhausted".
//
// `current::id::ID` is the calling thread's id, 0 until assigned: a plain
// thread-local word (no constructor or destructor), so reading it never
// allocates and works at any point of a thread's life. `current_id()`
// assigns one on first use without creating a thread handle.
//
// Debug: `ThreadId(1)`.
#pragma once

#include <atomic>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/fmt/result.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::thread {

class ThreadId {
 public:
  // A fresh id; panics when the counter is exhausted.
  NOLM_API static ThreadId new_();

  // The id with this value, nothing for 0.
  static Option<ThreadId> from_u64(u64 v) {
    if (v == 0) return None;
    return ThreadId(v);
  }
  constexpr u64 as_u64() const { return value_; }

  friend constexpr bool operator==(ThreadId a, ThreadId b) { return a.value_ == b.value_; }

  // The process-wide allocation counter: the last id handed out. Only
  // `new_` changes it.
  NOLM_API static ::std::atomic<u64> COUNTER;

 private:
  constexpr explicit ThreadId(u64 v) : value_(v) {}

  u64 value_;
};
static_assert(sizeof(ThreadId) == 8);

namespace current::id {

// The calling thread's id, 0 while none is assigned.
NOLM_API extern constinit thread_local u64 ID;

inline Option<ThreadId> get() {
  return ThreadId::from_u64(ID);
}
// Assigns the calling thread's id (the thread's handle carries the same).
inline void set(ThreadId id) {
  ID = id.as_u64();
}

// Allocates and stores an id for a thread that has none yet.
NOLM_API NOLM_COLD ThreadId init_slow();

inline ThreadId get_or_init() {
  u64 v = ID;
  if (NOLM_LIKELY(v != 0)) return *ThreadId::from_u64(v);
  return init_slow();
}

}  // namespace current::id

// The calling thread's id, assigned on first use; needs no thread handle
// and never allocates.
inline ThreadId current_id() {
  return current::id::get_or_init();
}

}  // namespace nolm::std::thread

template <>
struct nolm::core::fmt::Debug<nolm::std::thread::ThreadId> {
  NOLM_API static Result fmt(const nolm::std::thread::ThreadId& id, Formatter& f);
};
