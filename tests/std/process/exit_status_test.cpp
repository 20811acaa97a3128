// Exit statuses and their text, exit codes, and the Debug form of an
// output.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "lang/prelude.h"
#include "std/src/process.h"
#include "support/panic_message.h"
#include "support/text.h"

namespace {

using nolm::std::process::ExitCode;
using nolm::std::process::ExitStatus;
using nolm::std::process::ExitStatusError;
using nolm::std::process::Output;

using nolm_test::text;

TEST(ExitStatusTest, TextAndAccessorsAgreeWithTheCLibrary) {
  struct Case {
    int raw;
    const char* text;
  };
  // The low seven bits hold the signal and 0x80 the core flag: 0x86 is 6 plus a core dump. An exit
  // code sits in the second byte. A low byte of 0x7f means stopped, with the signal above it:
  // 0x137f gives 0x13 = 19. 0x00ff fits none of these forms.
  const Case cases[] = {
      {0x0000, "exit status: 0"},
      {0x0100, "exit status: 1"},
      {0xff00, "exit status: 255"},
      {0x0009, "signal: 9 (SIGKILL)"},
      {0x0086, "signal: 6 (SIGABRT) (core dumped)"},
      {0x000d, "signal: 13 (SIGPIPE)"},
      {0x001f, "signal: 31 (SIGSYS)"},
      {0x0022, "signal: 34"},  // a real-time signal has no name
      {0x00c0, "signal: 64 (core dumped)"},
      {0x137f, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
      {0x227f, "stopped (not terminated) by signal: 34"},
      {0xffff, "continued (WIFCONTINUED)"},
      {0x00ff, "unrecognised wait status: 255 0xff"},
  };
  for (const Case& k : cases) {
    ExitStatus s = ExitStatus::from_raw(k.raw);
    EXPECT_EQ(text(NOLM_FORMAT("{}", s)), k.text) << k.raw;
    // Only a raw value of 0 is success. A killed process also has zero in the exit code byte, so
    // that byte alone would not do.
    EXPECT_EQ(s.success(), k.raw == 0);
    // The C library's macros are the judge of the accessors.
    int w = k.raw;
    // Each accessor must be empty exactly when its macro says no, and the value is compared only
    // when the macro allows reading it.
    EXPECT_EQ(s.code().is_some(), WIFEXITED(w)) << k.raw;
    if (WIFEXITED(w)) EXPECT_EQ(*s.code(), WEXITSTATUS(w));
    EXPECT_EQ(s.signal().is_some(), WIFSIGNALED(w)) << k.raw;
    if (WIFSIGNALED(w)) {
      EXPECT_EQ(*s.signal(), WTERMSIG(w));
      // WCOREDUMP yields the flag bit 0x80 rather than 1, so it is turned into a bool before the
      // comparison.
      EXPECT_EQ(s.core_dumped(), bool(WCOREDUMP(w)));
    }
    EXPECT_EQ(s.stopped_signal().is_some(), WIFSTOPPED(w)) << k.raw;
    if (WIFSTOPPED(w)) EXPECT_EQ(*s.stopped_signal(), WSTOPSIG(w));
    EXPECT_EQ(s.continued(), WIFCONTINUED(w)) << k.raw;
    EXPECT_EQ(s.into_raw(), k.raw);
  }
  // Debug prints the raw status in decimal, not the exit code: 256 is 0x0100, which is exit code
  // 1.
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", ExitStatus::from_raw(256))),
            "ExitStatus(unix_wait_status(256))");
}

TEST(ExitStatusTest, ErrorCodesAndZero) {
  ExitStatusError exited = ExitStatusError::from_raw(0x0300);
  EXPECT_EQ(exited.code(), nolm::Option<nolm::i32>(3));
  EXPECT_EQ(text(NOLM_FORMAT("{}", exited)), "process exited unsuccessfully: exit status: 3");
  ExitStatusError signalled = ExitStatusError::from_raw(0x0009);
  EXPECT_TRUE(signalled.code().is_none());
  EXPECT_EQ(signalled.signal(), nolm::Option<nolm::i32>(9));
  EXPECT_EQ(signalled.into_status(), ExitStatus::from_raw(9));
  // An ExitStatusError must never hold success, so building one from zero panics instead of
  // returning a value.
  EXPECT_EQ(nolm_test::panic_message([] { ExitStatusError::from_raw(0); }),
            "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error");
  EXPECT_TRUE(ExitStatus::from_raw(0).exit_ok().is_ok());
  // The error from exit_ok() carries the same raw status, so no detail is lost on the way.
  EXPECT_EQ(ExitStatus::from_raw(0x0100).exit_ok().error(), ExitStatusError::from_raw(0x0100));
}

TEST(ExitStatusTest, WaitidRecordsConvertToWaitStatuses) {
  using nolm::std::sys::process::unix::raw_status_from_siginfo;
  EXPECT_EQ(raw_status_from_siginfo(CLD_EXITED, 3), 0x0300);
  // Only the low byte of the exit value is kept: 0x1ff becomes 0xff and is then moved up to
  // 0xff00.
  EXPECT_EQ(raw_status_from_siginfo(CLD_EXITED, 0x1ff), 0xff00);
  EXPECT_EQ(raw_status_from_siginfo(CLD_KILLED, 9), 9);
  EXPECT_EQ(raw_status_from_siginfo(CLD_DUMPED, 6), 0x86);
  // Trapped and stopped children share one form, signal << 8 | 0x7f, so signal 5 gives 0x057f.
  EXPECT_EQ(raw_status_from_siginfo(CLD_TRAPPED, 5), 0x057f);
  EXPECT_EQ(raw_status_from_siginfo(CLD_STOPPED, 19), 0x137f);
  // The signal number 18 is dropped, since a continued status has one fixed value.
  EXPECT_EQ(raw_status_from_siginfo(CLD_CONTINUED, 18), 0xffff);
  // The CLD_ codes on Linux end at 6, so 7 reaches the branch that panics.
  EXPECT_EQ(
      nolm_test::panic_message([] { raw_status_from_siginfo(7, 0); }),
      "internal error: entered unreachable code: waitid() should only return the above codes");
}

TEST(ExitStatusTest, ExitCodeAndOutputDebugForms) {
  EXPECT_EQ(text(NOLM_FORMAT("{:?}", ExitCode::from(3))), "ExitCode(unix_exit_status(3))");
  EXPECT_EQ(ExitCode::SUCCESS.to_i32(), 0);
  EXPECT_EQ(ExitCode::FAILURE.to_i32(), 1);

  // Output that is valid UTF-8 prints as a string. The byte 0xff is not, so the whole stderr
  // buffer falls back to numbers, and 0x41 appears as 65 instead of "A".
  Output o{ExitStatus::from_raw(0), nolm::Vec<nolm::u8>{'h', 'i', '\n'},
           nolm::Vec<nolm::u8>{0xff, 0x41}};
  EXPECT_EQ(
      text(NOLM_FORMAT("{:?}", o)),
      "Output { status: ExitStatus(unix_wait_status(0)), stdout: \"hi\\n\", stderr: [255, 65] }");
}

}  // namespace
