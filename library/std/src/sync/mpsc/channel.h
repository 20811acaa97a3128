// Multi-producer single-consumer channels.
//
//   auto [tx, rx] = mpsc::channel<int>();        // unbounded
//   auto [stx, srx] = mpsc::sync_channel<int>(8); // at most 8 queued
//   auto [ztx, zrx] = mpsc::sync_channel<int>(0); // rendezvous
//
// `Sender<T>` (of `channel`) never blocks; `SyncSender<T>` (of
// `sync_channel`) blocks while the channel is full, and for capacity 0
// until a receiver takes the message. Both are copied to get more
// producers. `Receiver<T>` is the single consumer: it may be moved to
// another thread but not copied.
//
// Messages of one producer arrive in the order it sent them. When every
// sender is gone, the receiver still gets what was sent, then
// `RecvError` / `Disconnected`; when the receiver is gone, a send gives its
// message back inside the error and the queued messages are dropped.
//
// Receiving in a loop:
//
//   for (int& v : rx) { ... }                  // until disconnected
//   for (int& v : rx.try_iter()) { ... }       // what is there now
//   for (int& v : std::move(rx).into_iter()) { ... }   // consuming
//
// The channel flavours and their costs are described in
// sync/mpmc/channel.h. Debug: `Sender { .. }`, `SyncSender { .. }`,
// `Receiver { .. }`.
#pragma once

#include <utility>

#include "core/src/fmt/formatter.h"
#include "core/src/iter/cursor.h"
#include "core/src/option.h"
#include "core/src/primitive.h"
#include "core/src/result.h"
#include "core/src/time.h"
#include "core/src/fmt/traits.h"
#include "std/src/sync/mpmc/channel.h"
#include "std/src/sync/mpsc/error.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpsc {

template <class T>
class Sender;
template <class T>
class SyncSender;
template <class T>
class Receiver;

template <class T>
::std::pair<Sender<T>, Receiver<T>> channel();
template <class T>
::std::pair<SyncSender<T>, Receiver<T>> sync_channel(usize bound);

// The sending half of an unbounded channel.
template <class T>
class Sender {
 public:
  // Queues `msg`; gives it back when the receiver is gone.
  core::result::Result<Unit, SendError<T>> send(T msg) const {
    return inner_.send(::std::move(msg));
  }

 private:
  friend ::std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Sender(mpmc::Sender<T> inner) : inner_(::std::move(inner)) {}

  mpmc::Sender<T> inner_;
};

// The sending half of a bounded (or rendezvous) channel.
template <class T>
class SyncSender {
 public:
  // Blocks while the channel is full; gives `msg` back when the receiver
  // is gone.
  core::result::Result<Unit, SendError<T>> send(T msg) const {
    return inner_.send(::std::move(msg));
  }
  // `Full` instead of blocking.
  core::result::Result<Unit, TrySendError<T>> try_send(T msg) const {
    return inner_.try_send(::std::move(msg));
  }
  // Blocks at most `timeout`.
  core::result::Result<Unit, SendTimeoutError<T>> send_timeout(T msg,
                                                               core::time::Duration timeout) const {
    return inner_.send_timeout(::std::move(msg), timeout);
  }

 private:
  friend ::std::pair<SyncSender<T>, Receiver<T>> sync_channel<T>(usize);
  explicit SyncSender(mpmc::Sender<T> inner) : inner_(::std::move(inner)) {}

  mpmc::Sender<T> inner_;
};

namespace internal {

// Range-for over the receiving iterators (core/src/iter/cursor.h).
using End = core::iter::End;
template <class Source, class T>
using Cursor = core::iter::Cursor<Source, T>;

}  // namespace internal

// Blocking iteration over a borrowed receiver: ends when the channel is
// disconnected and drained.
template <class T>
class Iter {
 public:
  Option<T> next() { return rx_->recv().ok(); }
  internal::Cursor<Iter, T> begin() { return internal::Cursor<Iter, T>(this); }
  internal::End end() { return {}; }

 private:
  friend class Receiver<T>;
  explicit Iter(const Receiver<T>* rx) : rx_(rx) {}
  const Receiver<T>* rx_;
};

// Iteration over the messages available now, without blocking.
template <class T>
class TryIter {
 public:
  Option<T> next() { return rx_->try_recv().ok(); }
  internal::Cursor<TryIter, T> begin() { return internal::Cursor<TryIter, T>(this); }
  internal::End end() { return {}; }

 private:
  friend class Receiver<T>;
  explicit TryIter(const Receiver<T>* rx) : rx_(rx) {}
  const Receiver<T>* rx_;
};

// Blocking iteration that owns the receiver.
template <class T>
class IntoIter {
 public:
  Option<T> next() { return rx_.recv().ok(); }
  internal::Cursor<IntoIter, T> begin() { return internal::Cursor<IntoIter, T>(this); }
  internal::End end() { return {}; }

 private:
  friend class Receiver<T>;
  explicit IntoIter(Receiver<T> rx) : rx_(::std::move(rx)) {}
  Receiver<T> rx_;
};

// The receiving half of a channel.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Blocks until a message arrives; `RecvError` once every sender is gone
  // and the channel is drained.
  core::result::Result<T, RecvError> recv() const { return inner_.recv(); }
  // `Empty` instead of blocking.
  core::result::Result<T, TryRecvError> try_recv() const { return inner_.try_recv(); }
  // Blocks at most `timeout`.
  core::result::Result<T, RecvTimeoutError> recv_timeout(core::time::Duration timeout) const {
    return inner_.recv_timeout(timeout);
  }
  // Blocks until `deadline` at most.
  core::result::Result<T, RecvTimeoutError> recv_deadline(time::Instant deadline) const {
    return inner_.recv_deadline(deadline);
  }

  Iter<T> iter() const { return Iter<T>(this); }
  TryIter<T> try_iter() const { return TryIter<T>(this); }
  IntoIter<T> into_iter() && { return IntoIter<T>(::std::move(*this)); }

  // `for (T& v : rx)` is `for (T& v : rx.iter())`.
  internal::Cursor<const Receiver, T> begin() const {
    return internal::Cursor<const Receiver, T>(this);
  }
  internal::End end() const { return {}; }

 private:
  friend class core::iter::Cursor<const Receiver, T>;
  Option<T> next() const { return recv().ok(); }

  friend ::std::pair<Sender<T>, Receiver<T>> channel<T>();
  friend ::std::pair<SyncSender<T>, Receiver<T>> sync_channel<T>(usize);
  explicit Receiver(mpmc::Receiver<T> inner) : inner_(::std::move(inner)) {}

  mpmc::Receiver<T> inner_;
};

template <class T>
::std::pair<Sender<T>, Receiver<T>> channel() {
  auto [tx, rx] = mpmc::channel<T>();
  return {Sender<T>(::std::move(tx)), Receiver<T>(::std::move(rx))};
}

// A channel holding at most `bound` messages; `bound` 0 makes every send
// wait for its receive.
template <class T>
::std::pair<SyncSender<T>, Receiver<T>> sync_channel(usize bound) {
  auto [tx, rx] = mpmc::sync_channel<T>(bound);
  return {SyncSender<T>(::std::move(tx)), Receiver<T>(::std::move(rx))};
}

}  // namespace nolm::std::sync::mpsc

template <class T>
struct nolm::core::fmt::Debug<nolm::std::sync::mpsc::Sender<T>> {
  static Result fmt(const nolm::std::sync::mpsc::Sender<T>&, Formatter& f) {
    return nolm::std::sync::mpsc::debug_text(nolm::std::sync::mpsc::DebugText::Sender, f);
  }
};
template <class T>
struct nolm::core::fmt::Debug<nolm::std::sync::mpsc::SyncSender<T>> {
  static Result fmt(const nolm::std::sync::mpsc::SyncSender<T>&, Formatter& f) {
    return nolm::std::sync::mpsc::debug_text(nolm::std::sync::mpsc::DebugText::SyncSender, f);
  }
};
template <class T>
struct nolm::core::fmt::Debug<nolm::std::sync::mpsc::Receiver<T>> {
  static Result fmt(const nolm::std::sync::mpsc::Receiver<T>&, Formatter& f) {
    return nolm::std::sync::mpsc::debug_text(nolm::std::sync::mpsc::DebugText::Receiver, f);
  }
};
