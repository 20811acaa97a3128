// The rendezvous channel (capacity 0): every send meets one receive.
//
// There is no buffer. One futex mutex guards two waiter lists and the
// disconnected flag. A sender that finds a waiting receiver wins that
// receiver's context and writes straight into the receiver's packet; a
// receiver that finds a waiting sender takes the message out of the
// sender's packet. Otherwise the caller lists itself with a packet on its
// own stack and parks:
//
//   packet   ready (atomic bool)  set by the partner when it is done with
//                                 the packet, so its owner may return
//            msg (optional T)     the message in transit
//
// A waiter that was selected for an operation spins until `ready` before it
// leaves the frame that holds the packet. A waiter that timed out or saw the
// channel disconnect takes its entry back under the lock; the entry is then
// gone from the list, so no partner can reach its packet any more.
#pragma once

#include <atomic>
#include <utility>

#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "std/src/sync/mpmc/context.h"
#include "std/src/sync/mpmc/utils.h"
#include "std/src/sync/mpmc/waker.h"
#include "std/src/sync/mpsc/error.h"
#include "std/src/sys/sync/mutex/futex.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc::zero {

// The partner's packet; null means disconnected.
struct ZeroToken {
  void* packet = nullptr;
};

template <class T>
struct Packet {
  ::std::atomic<bool> ready{false};
  Option<T> msg;

  void wait_ready() const {
    utils::Backoff backoff;
    while (!ready.load(::std::memory_order_acquire)) backoff.snooze();
  }
};

template <class T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  core::result::Result<Unit, mpsc::TrySendError<T>> try_send(T msg) {
    lock_.lock();
    Option<waker::Entry> receiver = receivers_.try_select();
    if (receiver.is_some()) {
      lock_.unlock();
      write(receiver->packet, msg);
      return core::result::Ok();
    }
    bool disconnected = is_disconnected_;
    lock_.unlock();
    if (disconnected) {
      return core::result::Err(mpsc::TrySendError<T>::disconnected(::std::move(msg)));
    }
    return core::result::Err(mpsc::TrySendError<T>::full(::std::move(msg)));
  }

  core::result::Result<Unit, mpsc::SendTimeoutError<T>> send(T msg,
                                                             Option<time::Instant> deadline) {
    lock_.lock();
    Option<waker::Entry> receiver = receivers_.try_select();
    if (receiver.is_some()) {
      lock_.unlock();
      write(receiver->packet, msg);
      return core::result::Ok();
    }
    if (is_disconnected_) {
      lock_.unlock();
      return core::result::Err(mpsc::SendTimeoutError<T>::disconnected(::std::move(msg)));
    }

    return context::Context::with(
        [&](const context::Context& cx) -> core::result::Result<Unit, mpsc::SendTimeoutError<T>> {
          ZeroToken token;
          select::Operation oper = select::Operation::hook(token);
          Packet<T> packet;
          packet.msg.emplace(::std::move(msg));
          senders_.register_with_packet(oper, &packet, cx);
          lock_.unlock();

          select::Selected sel = cx.wait_until(deadline);
          if (sel.is_operation()) {
            // A receiver took the message; wait until it is off our stack.
            packet.wait_ready();
            return core::result::Ok();
          }
          // Timed out or disconnected: take the entry back; the message is
          // still ours.
          lock_.lock();
          (void)senders_.unregister(oper);
          lock_.unlock();
          T back = ::std::move(*packet.msg);
          if (sel.is_aborted()) {
            return core::result::Err(mpsc::SendTimeoutError<T>::timeout(::std::move(back)));
          }
          return core::result::Err(mpsc::SendTimeoutError<T>::disconnected(::std::move(back)));
        });
  }

  core::result::Result<T, mpsc::TryRecvError> try_recv() {
    lock_.lock();
    Option<waker::Entry> sender = senders_.try_select();
    if (sender.is_some()) {
      lock_.unlock();
      return core::result::Ok(read(sender->packet));
    }
    bool disconnected = is_disconnected_;
    lock_.unlock();
    if (disconnected) return core::result::Err(mpsc::TryRecvError::Disconnected);
    return core::result::Err(mpsc::TryRecvError::Empty);
  }

  core::result::Result<T, mpsc::RecvTimeoutError> recv(Option<time::Instant> deadline) {
    lock_.lock();
    Option<waker::Entry> sender = senders_.try_select();
    if (sender.is_some()) {
      lock_.unlock();
      return core::result::Ok(read(sender->packet));
    }
    if (is_disconnected_) {
      lock_.unlock();
      return core::result::Err(mpsc::RecvTimeoutError::Disconnected);
    }

    return context::Context::with(
        [&](const context::Context& cx) -> core::result::Result<T, mpsc::RecvTimeoutError> {
          ZeroToken token;
          select::Operation oper = select::Operation::hook(token);
          Packet<T> packet;
          receivers_.register_with_packet(oper, &packet, cx);
          lock_.unlock();

          select::Selected sel = cx.wait_until(deadline);
          if (sel.is_operation()) {
            // The sender wrote the message into our packet.
            packet.wait_ready();
            return core::result::Ok(::std::move(*packet.msg));
          }
          lock_.lock();
          (void)receivers_.unregister(oper);
          lock_.unlock();
          if (sel.is_aborted()) return core::result::Err(mpsc::RecvTimeoutError::Timeout);
          return core::result::Err(mpsc::RecvTimeoutError::Disconnected);
        });
  }

  // Either side's last handle: wake every waiter of both sides.
  bool disconnect() {
    lock_.lock();
    bool first = !is_disconnected_;
    if (first) {
      is_disconnected_ = true;
      senders_.disconnect();
      receivers_.disconnect();
    }
    lock_.unlock();
    return first;
  }
  bool disconnect_senders() { return disconnect(); }
  bool disconnect_receivers() { return disconnect(); }

  usize len() const { return 0; }
  usize capacity() const { return 0; }

  bool is_disconnected() const {
    lock_.lock();
    bool d = is_disconnected_;
    lock_.unlock();
    return d;
  }

 private:
  // Into a waiting receiver's packet; the receiver may return once `ready`.
  static void write(void* p, T& msg) {
    Packet<T>* packet = static_cast<Packet<T>*>(p);
    packet->msg.emplace(::std::move(msg));
    packet->ready.store(true, ::std::memory_order_release);
  }

  // Out of a waiting sender's packet; the sender may return once `ready`.
  static T read(void* p) {
    Packet<T>* packet = static_cast<Packet<T>*>(p);
    T msg = ::std::move(*packet->msg);
    packet->msg.reset();
    packet->ready.store(true, ::std::memory_order_release);
    return msg;
  }

  mutable sys::sync::Mutex lock_;
  waker::Waker senders_;
  waker::Waker receivers_;
  bool is_disconnected_ = false;
};

}  // namespace nolm::std::sync::mpmc::zero
