// The receiving loops of the bounded and unbounded flavours, which differ
// only in how a slot is claimed and read.
//
// A flavour `C` provides `start_recv(token)` (claims the next message, or
// says the channel is empty), `read(token)` (takes the claimed message;
// nothing when the channel was disconnected and drained) and
// `wait_for_message(token, deadline)` (registers as a waiting receiver and
// parks until a message may be there, the channel closes or the deadline
// passes).
#pragma once

#include <utility>

#include "core/src/option.h"
#include "core/src/result.h"
#include "std/src/sync/mpmc/utils.h"
#include "std/src/sync/mpsc/error.h"
#include "std/src/time.h"

namespace nolm::std::sync::mpmc::receive {

template <class T, class Token, class C>
core::result::Result<T, mpsc::TryRecvError> try_recv(C& chan) {
  Token token;
  if (!chan.start_recv(token)) return core::result::Err(mpsc::TryRecvError::Empty);
  Option<T> msg = chan.read(token);
  if (msg.is_some()) return core::result::Ok(::std::move(*msg));
  return core::result::Err(mpsc::TryRecvError::Disconnected);
}

// Spins with back-off, then blocks, until a message comes, the channel is
// disconnected and drained, or `deadline` passes.
template <class T, class Token, class C>
core::result::Result<T, mpsc::RecvTimeoutError> recv(C& chan, Option<time::Instant> deadline) {
  Token token;
  for (;;) {
    utils::Backoff backoff;
    for (;;) {
      if (chan.start_recv(token)) {
        Option<T> msg = chan.read(token);
        if (msg.is_some()) return core::result::Ok(::std::move(*msg));
        return core::result::Err(mpsc::RecvTimeoutError::Disconnected);
      }
      if (backoff.is_completed()) break;
      backoff.snooze();
    }
    if (deadline.is_some() && !(time::Instant::now() < *deadline)) {
      return core::result::Err(mpsc::RecvTimeoutError::Timeout);
    }
    chan.wait_for_message(token, deadline);
  }
}

}  // namespace nolm::std::sync::mpmc::receive
