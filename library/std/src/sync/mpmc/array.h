// The bounded channel: a ring of `cap` slots shared by senders and
// receivers without a lock.
//
// `head` and `tail` are positions: the slot index in the low bits, a lap
// count above them, and in `tail` one more bit (`mark_bit`, the power of two
// above `cap`) that marks the channel disconnected. `one_lap` is twice
// `mark_bit`. Each slot carries a stamp that says what the slot is waiting
// for:
//
//   stamp == position            empty, ready for the sender at `position`
//   stamp == position + 1        full, ready for the receiver at `position`
//
// A sender claims the slot at `tail` with a compare-and-exchange that moves
// `tail` on (to the next index, or to index 0 of the next lap), writes the
// message and publishes it by storing stamp = tail + 1. A receiver claims
// the slot at `head` the same way, moves the message out and frees the slot
// for the next lap by storing stamp = head + one_lap. A stamp one lap behind
// means the ring is full (for a sender) or empty (for a receiver); a fence
// and a look at the other index tell it apart from a slot still in use.
//
// Blocking: after a short spin a sender registers in `senders` and parks
// until a receiver frees a slot (each read notifies one sender), and
// receivers likewise on `receivers`. A waiter re-checks the ring after
// registering, so a notification sent between its last try and its
// registration is not lost.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "alloc/src/alloc.h"
#include "alloc/src/raw_vec/raw_vec.h"
#include "core/src/option.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/sync/mpmc/context.h"
#include "std/src/sync/mpmc/receive.h"
#include "std/src/sync/mpmc/utils.h"
#include "std/src/sync/mpmc/waker.h"
#include "std/src/sync/mpsc/error.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc::array {

// A claimed slot: where to write or read, and the stamp to publish after.
// A null slot means the channel is disconnected.
struct ArrayToken {
  void* slot = nullptr;
  usize stamp = 0;
};

template <class T>
struct Slot {
  ::std::atomic<usize> stamp;
  alignas(T) unsigned char msg[sizeof(T)];

  T* value() { return ::std::launder(reinterpret_cast<T*>(msg)); }
};

template <class T>
class Channel {
 public:
  explicit Channel(usize cap, const Location& loc = Location::caller()) : cap_(cap) {
    if (cap == 0) mpsc::panic_zero_capacity(loc);
    usize bytes = 0;
    if (__builtin_mul_overflow(cap, sizeof(Slot<T>), &bytes) ||
        bytes > static_cast<usize>(INTPTR_MAX)) {
      ::nolm::alloc::raw_vec::capacity_overflow();
    }
    usize mark = 1;
    while (mark < cap + 1) mark <<= 1;
    mark_bit_ = mark;
    one_lap_ = mark * 2;
    void* block = __nolm_alloc(bytes, alignof(Slot<T>));
    if (block == nullptr) ::nolm::alloc::alloc::handle_alloc_error({bytes, alignof(Slot<T>)});
    buffer_ = static_cast<Slot<T>*>(block);
    // Slot i waits for the sender of position i (lap 0).
    for (usize i = 0; i < cap; ++i) ::new (&buffer_[i].stamp)::std::atomic<usize>(i);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ~Channel() {
    // Sole owner now: drop the messages nobody received.
    usize head = head_->load(::std::memory_order_relaxed);
    usize tail = tail_->load(::std::memory_order_relaxed);
    usize hix = head & (mark_bit_ - 1);
    usize tix = tail & (mark_bit_ - 1);
    usize len;
    if (hix < tix)
      len = tix - hix;
    else if (hix > tix)
      len = cap_ - hix + tix;
    else if ((tail & ~mark_bit_) == head)
      len = 0;
    else
      len = cap_;
    for (usize i = 0; i < len; ++i) {
      usize index = hix + i < cap_ ? hix + i : hix + i - cap_;
      buffer_[index].value()->~T();
    }
    __nolm_dealloc(buffer_, cap_ * sizeof(Slot<T>), alignof(Slot<T>));
  }

  // Claims a slot to write; false when the ring is full. A disconnected
  // channel gives true with a null slot.
  bool start_send(ArrayToken& token) {
    utils::Backoff backoff;
    usize tail = tail_->load(::std::memory_order_relaxed);
    for (;;) {
      if (tail & mark_bit_) {
        token.slot = nullptr;
        token.stamp = 0;
        return true;
      }
      usize index = tail & (mark_bit_ - 1);
      usize lap = tail & ~(one_lap_ - 1);
      Slot<T>* slot = buffer_ + index;
      usize stamp = slot->stamp.load(::std::memory_order_acquire);
      if (tail == stamp) {
        // The slot is free for us: move the tail on.
        usize new_tail = index + 1 < cap_ ? tail + 1 : lap + one_lap_;
        if (tail_->compare_exchange_weak(tail, new_tail, ::std::memory_order_seq_cst,
                                         ::std::memory_order_relaxed)) {
          token.slot = slot;
          token.stamp = tail + 1;
          return true;
        }
        backoff.spin();
      } else if (stamp + one_lap_ == tail + 1) {
        // The slot still holds last lap's message: full, unless a receiver
        // has just claimed it.
        ::std::atomic_thread_fence(::std::memory_order_seq_cst);
        usize head = head_->load(::std::memory_order_relaxed);
        if (head + one_lap_ == tail) return false;
        backoff.spin();
        tail = tail_->load(::std::memory_order_relaxed);
      } else {
        // Another sender claimed it and has not moved the tail yet.
        backoff.snooze();
        tail = tail_->load(::std::memory_order_relaxed);
      }
    }
  }

  // Writes `msg` into the claimed slot; false (msg untouched) when the
  // channel was disconnected.
  bool write(ArrayToken& token, T& msg) {
    if (token.slot == nullptr) return false;
    Slot<T>* slot = static_cast<Slot<T>*>(token.slot);
    ::new (slot->msg) T(::std::move(msg));
    slot->stamp.store(token.stamp, ::std::memory_order_release);
    receivers_.notify();
    return true;
  }

  // Claims a slot to read; false when the ring is empty. A disconnected
  // and empty channel gives true with a null slot.
  bool start_recv(ArrayToken& token) {
    utils::Backoff backoff;
    usize head = head_->load(::std::memory_order_relaxed);
    for (;;) {
      usize index = head & (mark_bit_ - 1);
      usize lap = head & ~(one_lap_ - 1);
      Slot<T>* slot = buffer_ + index;
      usize stamp = slot->stamp.load(::std::memory_order_acquire);
      if (head + 1 == stamp) {
        usize new_head = index + 1 < cap_ ? head + 1 : lap + one_lap_;
        if (head_->compare_exchange_weak(head, new_head, ::std::memory_order_seq_cst,
                                         ::std::memory_order_relaxed)) {
          token.slot = slot;
          token.stamp = head + one_lap_;
          return true;
        }
        backoff.spin();
      } else if (stamp == head) {
        // Nothing written here yet: empty, unless a sender is mid-write.
        ::std::atomic_thread_fence(::std::memory_order_seq_cst);
        usize tail = tail_->load(::std::memory_order_relaxed);
        if ((tail & ~mark_bit_) == head) {
          if (tail & mark_bit_) {
            token.slot = nullptr;
            token.stamp = 0;
            return true;
          }
          return false;
        }
        backoff.spin();
        head = head_->load(::std::memory_order_relaxed);
      } else {
        backoff.snooze();
        head = head_->load(::std::memory_order_relaxed);
      }
    }
  }

  // Moves the message out of the claimed slot; nothing when disconnected.
  Option<T> read(ArrayToken& token) {
    if (token.slot == nullptr) return None;
    Slot<T>* slot = static_cast<Slot<T>*>(token.slot);
    T* p = slot->value();
    Option<T> msg(::std::move(*p));
    p->~T();
    slot->stamp.store(token.stamp, ::std::memory_order_release);
    senders_.notify();
    return msg;
  }

  core::result::Result<Unit, mpsc::TrySendError<T>> try_send(T msg) {
    ArrayToken token;
    if (!start_send(token)) return core::result::Err(mpsc::TrySendError<T>::full(::std::move(msg)));
    if (write(token, msg)) return core::result::Ok();
    return core::result::Err(mpsc::TrySendError<T>::disconnected(::std::move(msg)));
  }

  core::result::Result<Unit, mpsc::SendTimeoutError<T>> send(T msg,
                                                             Option<time::Instant> deadline) {
    ArrayToken token;
    for (;;) {
      utils::Backoff backoff;
      for (;;) {
        if (start_send(token)) {
          if (write(token, msg)) return core::result::Ok();
          return core::result::Err(mpsc::SendTimeoutError<T>::disconnected(::std::move(msg)));
        }
        if (backoff.is_completed()) break;
        backoff.snooze();
      }
      if (deadline.is_some() && !(time::Instant::now() < *deadline)) {
        return core::result::Err(mpsc::SendTimeoutError<T>::timeout(::std::move(msg)));
      }
      // A slot may have been freed, or the channel closed, between the
      // last try and the registration.
      senders_.wait(token, deadline, [&] { return !is_full() || is_disconnected(); });
    }
  }

  core::result::Result<T, mpsc::TryRecvError> try_recv() {
    return receive::try_recv<T, ArrayToken>(*this);
  }
  core::result::Result<T, mpsc::RecvTimeoutError> recv(Option<time::Instant> deadline) {
    return receive::recv<T, ArrayToken>(*this, deadline);
  }
  void wait_for_message(ArrayToken& token, Option<time::Instant> deadline) {
    receivers_.wait(token, deadline, [&] { return !is_empty() || is_disconnected(); });
  }

  usize len() const {
    for (;;) {
      usize tail = tail_->load(::std::memory_order_seq_cst);
      usize head = head_->load(::std::memory_order_seq_cst);
      // A consistent pair: the tail did not move while we read the head.
      if (tail_->load(::std::memory_order_seq_cst) == tail) {
        usize hix = head & (mark_bit_ - 1);
        usize tix = tail & (mark_bit_ - 1);
        if (hix < tix) return tix - hix;
        if (hix > tix) return cap_ - hix + tix;
        return (tail & ~mark_bit_) == head ? 0 : cap_;
      }
    }
  }
  usize capacity() const { return cap_; }

  bool is_disconnected() const { return tail_->load(::std::memory_order_seq_cst) & mark_bit_; }
  bool is_empty() const {
    usize head = head_->load(::std::memory_order_seq_cst);
    usize tail = tail_->load(::std::memory_order_seq_cst);
    return (tail & ~mark_bit_) == head;
  }
  bool is_full() const {
    usize tail = tail_->load(::std::memory_order_seq_cst);
    usize head = head_->load(::std::memory_order_seq_cst);
    return head + one_lap_ == (tail & ~mark_bit_);
  }

  // The last sender is gone: wake the receivers, who drain what is left.
  bool disconnect_senders() {
    usize tail = tail_->fetch_or(mark_bit_, ::std::memory_order_seq_cst);
    if (tail & mark_bit_) return false;
    receivers_.disconnect();
    return true;
  }

  // The last receiver is gone: wake the senders and drop the queued
  // messages now rather than when the last sender goes.
  bool disconnect_receivers() {
    usize tail = tail_->fetch_or(mark_bit_, ::std::memory_order_seq_cst);
    if (tail & mark_bit_) return false;
    senders_.disconnect();
    discard_all_messages(tail);
    return true;
  }

 private:
  // No receiver is left, and `tail` (the last position before the mark) is
  // final; senders that claimed a slot before it may still be writing.
  void discard_all_messages(usize tail) {
    utils::Backoff backoff;
    usize head = head_->load(::std::memory_order_relaxed);
    for (;;) {
      usize index = head & (mark_bit_ - 1);
      Slot<T>* slot = buffer_ + index;
      usize stamp = slot->stamp.load(::std::memory_order_acquire);
      if (head + 1 == stamp) {
        head = index + 1 < cap_ ? head + 1 : (head & ~(one_lap_ - 1)) + one_lap_;
        slot->value()->~T();
      } else if (head == tail) {
        break;
      } else {
        backoff.spin();
      }
    }
    head_->store(head, ::std::memory_order_release);
  }

  utils::CachePadded<::std::atomic<usize>> head_{0};
  utils::CachePadded<::std::atomic<usize>> tail_{0};
  Slot<T>* buffer_;
  usize cap_;
  usize one_lap_;
  usize mark_bit_;
  waker::SyncWaker senders_;
  waker::SyncWaker receivers_;
};

}  // namespace nolm::std::sync::mpmc::array
