// The errors of channel operations and their texts.
//
//   error                            Display
//   SendError<T>                     "sending on a closed channel"
//   RecvError                        "receiving on a closed channel"
//   TryRecvError::Empty              "receiving on an empty channel"
//   TryRecvError::Disconnected       "receiving on a closed channel"
//   RecvTimeoutError::Timeout        "timed out waiting on channel"
//   RecvTimeoutError::Disconnected   "channel is empty and sending half is closed"
//   TrySendError<T>::Full            "sending on a full channel"
//   TrySendError<T>::Disconnected    "sending on a closed channel"
//   SendTimeoutError<T>::Timeout     "timed out waiting on send operation"
//   SendTimeoutError<T>::Disconnected "sending on a disconnected channel"
//
// The send errors carry the value that could not be sent back to the
// caller; their Debug forms do not show it (`SendError { .. }`, `Full(..)`,
// `Disconnected(..)`, `SendTimeoutError(..)`), so any `T` can be reported.
// The texts live in the library; the generic types only pick one.
#pragma once

#include <utility>

#include "core/src/api.h"
#include "core/src/fmt/formatter.h"
#include "core/src/panic/location.h"
#include "core/src/primitive.h"
#include "core/src/str/str.h"
#include "core/src/fmt/traits.h"

namespace nolm::std::sync::mpsc {

// Which text an error shows.
enum class ErrorText : u8 {
  SendClosed = 0,
  RecvClosed = 1,
  RecvEmpty = 2,
  RecvTimeout = 3,
  RecvTimeoutDisconnected = 4,
  SendFull = 5,
  SendTimeout = 6,
  SendDisconnected = 7,
};
NOLM_API Str error_text(ErrorText which);
// The Display form of every channel error: the text through the
// formatter's padding.
NOLM_API core::fmt::Result display_error(ErrorText which, core::fmt::Formatter& f);

// The Debug-only texts of the send errors and the channel ends. The
// structure forms (`SendError { .. }` and the channel ends) are written as
// they are; the tuple-like placeholders (`Full(..)`, `Disconnected(..)`,
// `SendTimeoutError(..)`) go through the formatter's padding.
enum class DebugText : u8 {
  SendError = 0,         // "SendError { .. }"
  Full = 1,              // "Full(..)"
  Disconnected = 2,      // "Disconnected(..)"
  SendTimeoutError = 3,  // "SendTimeoutError(..)"
  Sender = 4,            // "Sender { .. }"
  Receiver = 5,          // "Receiver { .. }"
  SyncSender = 6,        // "SyncSender { .. }"
};
NOLM_API core::fmt::Result debug_text(DebugText which, core::fmt::Formatter& f);

// Panics "capacity must be positive" (a bounded channel of capacity 0 is
// made by the rendezvous flavour instead).
[[noreturn]] NOLM_API NOLM_COLD void panic_zero_capacity(const Location& loc = Location::caller());

// The receiving end is gone: the value comes back.
template <class T>
struct SendError {
  T value;
};

// The sending end is gone and nothing is left to receive.
struct RecvError {
  friend constexpr bool operator==(RecvError, RecvError) { return true; }
};

enum class TryRecvError : u8 {
  Empty = 0,
  Disconnected = 1,
};

enum class RecvTimeoutError : u8 {
  Timeout = 0,
  Disconnected = 1,
};

template <class T>
class TrySendError {
 public:
  enum class Kind : u8 { Full = 0, Disconnected = 1 };

  static TrySendError full(T value) { return TrySendError(Kind::Full, ::std::move(value)); }
  static TrySendError disconnected(T value) {
    return TrySendError(Kind::Disconnected, ::std::move(value));
  }
  // A failed blocking send is a disconnected try-send.
  TrySendError(SendError<T> e) : kind_(Kind::Disconnected), value_(::std::move(e.value)) {}

  Kind kind() const { return kind_; }
  bool is_full() const { return kind_ == Kind::Full; }
  T& value() { return value_; }
  T into_inner() && { return ::std::move(value_); }

 private:
  TrySendError(Kind k, T v) : kind_(k), value_(::std::move(v)) {}
  Kind kind_;
  T value_;
};

template <class T>
class SendTimeoutError {
 public:
  enum class Kind : u8 { Timeout = 0, Disconnected = 1 };

  static SendTimeoutError timeout(T value) {
    return SendTimeoutError(Kind::Timeout, ::std::move(value));
  }
  static SendTimeoutError disconnected(T value) {
    return SendTimeoutError(Kind::Disconnected, ::std::move(value));
  }
  SendTimeoutError(SendError<T> e) : kind_(Kind::Disconnected), value_(::std::move(e.value)) {}

  Kind kind() const { return kind_; }
  bool is_timeout() const { return kind_ == Kind::Timeout; }
  T& value() { return value_; }
  T into_inner() && { return ::std::move(value_); }

 private:
  SendTimeoutError(Kind k, T v) : kind_(k), value_(::std::move(v)) {}
  Kind kind_;
  T value_;
};

}  // namespace nolm::std::sync::mpsc

namespace nolm::core::fmt {

template <class T>
struct Display<std::sync::mpsc::SendError<T>> {
  static Result fmt(const std::sync::mpsc::SendError<T>&, Formatter& f) {
    return std::sync::mpsc::display_error(std::sync::mpsc::ErrorText::SendClosed, f);
  }
};
template <class T>
struct Debug<std::sync::mpsc::SendError<T>> {
  static Result fmt(const std::sync::mpsc::SendError<T>&, Formatter& f) {
    return std::sync::mpsc::debug_text(std::sync::mpsc::DebugText::SendError, f);
  }
};

template <>
struct Display<std::sync::mpsc::RecvError> {
  static Result fmt(const std::sync::mpsc::RecvError&, Formatter& f) {
    return std::sync::mpsc::display_error(std::sync::mpsc::ErrorText::RecvClosed, f);
  }
};
template <>
struct Debug<std::sync::mpsc::RecvError> {
  NOLM_API static Result fmt(const std::sync::mpsc::RecvError&, Formatter& f);
};

template <>
struct Display<std::sync::mpsc::TryRecvError> {
  static Result fmt(const std::sync::mpsc::TryRecvError& e, Formatter& f) {
    return std::sync::mpsc::display_error(e == std::sync::mpsc::TryRecvError::Empty
                                              ? std::sync::mpsc::ErrorText::RecvEmpty
                                              : std::sync::mpsc::ErrorText::RecvClosed,
                                          f);
  }
};
template <>
struct Debug<std::sync::mpsc::TryRecvError> {
  NOLM_API static Result fmt(const std::sync::mpsc::TryRecvError& e, Formatter& f);
};

template <>
struct Display<std::sync::mpsc::RecvTimeoutError> {
  static Result fmt(const std::sync::mpsc::RecvTimeoutError& e, Formatter& f) {
    return std::sync::mpsc::display_error(e == std::sync::mpsc::RecvTimeoutError::Timeout
                                              ? std::sync::mpsc::ErrorText::RecvTimeout
                                              : std::sync::mpsc::ErrorText::RecvTimeoutDisconnected,
                                          f);
  }
};
template <>
struct Debug<std::sync::mpsc::RecvTimeoutError> {
  NOLM_API static Result fmt(const std::sync::mpsc::RecvTimeoutError& e, Formatter& f);
};

template <class T>
struct Display<std::sync::mpsc::TrySendError<T>> {
  static Result fmt(const std::sync::mpsc::TrySendError<T>& e, Formatter& f) {
    return std::sync::mpsc::display_error(
        e.is_full() ? std::sync::mpsc::ErrorText::SendFull : std::sync::mpsc::ErrorText::SendClosed,
        f);
  }
};
template <class T>
struct Debug<std::sync::mpsc::TrySendError<T>> {
  static Result fmt(const std::sync::mpsc::TrySendError<T>& e, Formatter& f) {
    return std::sync::mpsc::debug_text(
        e.is_full() ? std::sync::mpsc::DebugText::Full : std::sync::mpsc::DebugText::Disconnected,
        f);
  }
};

template <class T>
struct Display<std::sync::mpsc::SendTimeoutError<T>> {
  static Result fmt(const std::sync::mpsc::SendTimeoutError<T>& e, Formatter& f) {
    return std::sync::mpsc::display_error(e.is_timeout()
                                              ? std::sync::mpsc::ErrorText::SendTimeout
                                              : std::sync::mpsc::ErrorText::SendDisconnected,
                                          f);
  }
};
template <class T>
struct Debug<std::sync::mpsc::SendTimeoutError<T>> {
  static Result fmt(const std::sync::mpsc::SendTimeoutError<T>&, Formatter& f) {
    return std::sync::mpsc::debug_text(std::sync::mpsc::DebugText::SendTimeoutError, f);
  }
};

}  // namespace nolm::core::fmt
