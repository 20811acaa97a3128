// The channel errors: every Display and Debug text, and the padding of the
// Display forms.
#include "std/src/sync/mpsc/error.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "lang/prelude.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

namespace mpsc = nolm::std::sync::mpsc;

TEST(ChannelErrors, DisplayAndDebugTexts) {
  using TS = mpsc::TrySendError<int>;
  using ST = mpsc::SendTimeoutError<int>;
  // Both texts are formatted while the array is being initialised, so rows built from different
  // error types end up as plain strings that one loop can compare. The payload 1 appears in none
  // of the expected texts.
  struct Case {
    std::string display, debug;
    const char* want_display;
    const char* want_debug;
  } cases[] = {
      {NOLM_TEST_FORMAT("{}", mpsc::SendError<int>{1}),
       NOLM_TEST_FORMAT("{:?}", mpsc::SendError<int>{1}), "sending on a closed channel",
       "SendError { .. }"},
      {NOLM_TEST_FORMAT("{}", mpsc::RecvError{}), NOLM_TEST_FORMAT("{:?}", mpsc::RecvError{}),
       "receiving on a closed channel", "RecvError"},
      {NOLM_TEST_FORMAT("{}", mpsc::TryRecvError::Empty),
       NOLM_TEST_FORMAT("{:?}", mpsc::TryRecvError::Empty), "receiving on an empty channel",
       "Empty"},
      {NOLM_TEST_FORMAT("{}", mpsc::TryRecvError::Disconnected),
       NOLM_TEST_FORMAT("{:?}", mpsc::TryRecvError::Disconnected), "receiving on a closed channel",
       "Disconnected"},
      {NOLM_TEST_FORMAT("{}", mpsc::RecvTimeoutError::Timeout),
       NOLM_TEST_FORMAT("{:?}", mpsc::RecvTimeoutError::Timeout), "timed out waiting on channel",
       "Timeout"},
      {NOLM_TEST_FORMAT("{}", mpsc::RecvTimeoutError::Disconnected),
       NOLM_TEST_FORMAT("{:?}", mpsc::RecvTimeoutError::Disconnected),
       "channel is empty and sending half is closed", "Disconnected"},
      {NOLM_TEST_FORMAT("{}", TS::full(1)), NOLM_TEST_FORMAT("{:?}", TS::full(1)),
       "sending on a full channel", "Full(..)"},
      {NOLM_TEST_FORMAT("{}", TS::disconnected(1)), NOLM_TEST_FORMAT("{:?}", TS::disconnected(1)),
       "sending on a closed channel", "Disconnected(..)"},
      {NOLM_TEST_FORMAT("{}", ST::timeout(1)), NOLM_TEST_FORMAT("{:?}", ST::timeout(1)),
       "timed out waiting on send operation", "SendTimeoutError(..)"},
      {NOLM_TEST_FORMAT("{}", ST::disconnected(1)), NOLM_TEST_FORMAT("{:?}", ST::disconnected(1)),
       "sending on a disconnected channel", "SendTimeoutError(..)"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.display, c.want_display);
    EXPECT_EQ(c.debug, c.want_debug);
  }
  // Looks the text up by its enumerator, without an error object; it has to equal the Display of
  // `TryRecvError::Empty` above.
  EXPECT_EQ(mpsc::error_text(mpsc::ErrorText::RecvEmpty),
            nolm::Str("receiving on an empty channel"));
}

TEST(ChannelErrors, SendErrorsGiveTheValueBack) {
  mpsc::TrySendError<std::string> full = mpsc::TrySendError<std::string>::full("kept");
  EXPECT_TRUE(full.is_full());
  // `into_inner` consumes the error, so the state has to be checked before this.
  EXPECT_EQ(std::move(full).into_inner(), "kept");
  // A plain send error converts to the disconnected variant, never to a timeout. The value 3
  // survives, but the text changes from "closed" to "disconnected".
  mpsc::SendTimeoutError<int> from_send(mpsc::SendError<int>{3});
  EXPECT_FALSE(from_send.is_timeout());
  EXPECT_EQ(from_send.value(), 3);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", from_send), "sending on a disconnected channel");
}

TEST(ChannelErrors, DisplayIsPadded) {
  // The text is 29 characters, so a width of 32 puts three spaces in front.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>32}]", mpsc::RecvError{}), "[   receiving on a closed channel]");
  // A precision truncates: the first nine characters are "receiving".
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.9}]", mpsc::TryRecvError::Empty), "[receiving]");
  // The tuple-like Debug placeholders pad; the structure forms, like every
  // structure's Debug, ignore the width.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>10?}]", mpsc::TrySendError<int>::full(1)), "[  Full(..)]");
  // The text has 16 characters, so an honoured width of 20 would show as four leading spaces.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>20?}]", mpsc::SendError<int>{1}), "[SendError { .. }]");
}

TEST(ChannelErrors, ZeroCapacityPanics) {
  // The statement runs in a child process, which must die of SIGABRT. The pattern leaves the
  // directory, line and column open but requires this test's file name, so the panic has to report
  // its caller's location.
  EXPECT_EXIT(nolm_test::without_unwinding([] { mpsc::panic_zero_capacity(); }),
              testing::KilledBySignal(SIGABRT),
              "panicked at [^\n]*mpsc_error_test.cpp:[0-9]+:[0-9]+:\ncapacity must be positive\n");
}

}  // namespace
