// The descriptor wrapper: transfers through a pipe and a file, the caps on
// lengths and vector counts (seen by the fd_calls fixture, which records
// what reaches the system), the interrupted-call rule, duplication and the
// close-on-exec and non-blocking switches.
#include "std/src/sys/fd/unix.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "lang/prelude.h"
#include "std/src/sys/pal/unix/cvt.h"
#include "support/process.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::usize;
using nolm::std::io::BorrowedCursor;
using nolm::std::io::ErrorKind;
using nolm::std::io::IoSlice;
using nolm::std::io::IoSliceMut;
using nolm::std::sys::fd::unix::FileDesc;
namespace unix = nolm::std::sys::pal::unix;

// Each end is owned by its FileDesc, so a test closes one end by moving it into an inner block
// that ends at once, while the other end stays usable.
struct RawPipe {
  FileDesc reader;
  FileDesc writer;
};

// A pipe made without close-on-exec, so the switches have something to set.
RawPipe make_pipe() {
  int fds[2];
  // The non-fatal EXPECT form is needed here because gtest's ASSERT macros compile only in
  // functions that return void.
  EXPECT_EQ(::pipe(fds), 0);
  // pipe() stores the read end in fds[0] and the write end in fds[1], which matches the member
  // order of RawPipe.
  return RawPipe{FileDesc::from_raw_fd(fds[0]), FileDesc::from_raw_fd(fds[1])};
}

// The length comes from strlen, so the terminating NUL is left out: "hello" gives 5 bytes. The
// slice points into the string itself, which must outlive it; the tests pass literals.
Slice<const u8> bytes(const char* s) {
  return Slice<const u8>(reinterpret_cast<const u8*>(s), __builtin_strlen(s));
}

TEST(FileDescTest, ReadsWhatWasWrittenAndZeroAtEndOfStream) {
  RawPipe p = make_pipe();
  EXPECT_EQ(p.writer.write(bytes("hello")).unwrap(), 5u);
  u8 buf[16];
  // The buffer has room for 16 bytes, but a pipe read returns as soon as some data is there, so
  // the count is 5.
  EXPECT_EQ(p.reader.read(Slice<u8>(buf, sizeof buf)).unwrap(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
  { FileDesc gone = static_cast<FileDesc&&>(p.writer); }
  // The sole write end is closed by now, so the empty pipe reports end of stream. With a writer
  // still open this read would block.
  EXPECT_EQ(p.reader.read(Slice<u8>(buf, sizeof buf)).unwrap(), 0u);
}

TEST(FileDescTest, VectoredTransfersFillEachVectorInTurn) {
  RawPipe p = make_pipe();
  // The pieces going out (3 and 5 bytes) and the buffers coming in (2 and 10) are cut at different
  // places, so the bytes have to flow across vector boundaries.
  const IoSlice out[] = {IoSlice(bytes("abc")), IoSlice(bytes("defgh"))};
  EXPECT_TRUE(p.writer.is_write_vectored());
  EXPECT_EQ(p.writer.write_vectored(Slice<const IoSlice>(out, 2)).unwrap(), 8u);
  char x[2], y[10];
  IoSliceMut in[] = {IoSliceMut(Slice<u8>(reinterpret_cast<u8*>(x), 2)),
                     IoSliceMut(Slice<u8>(reinterpret_cast<u8*>(y), 10))};
  EXPECT_TRUE(p.reader.is_read_vectored());
  // All 8 bytes arrive although there is room for 12: the first vector is filled with "ab" and the
  // second holds the remaining 6.
  EXPECT_EQ(p.reader.read_vectored(Slice<IoSliceMut>(in, 2)).unwrap(), 8u);
  EXPECT_EQ(std::string(x, 2), "ab");
  EXPECT_EQ(std::string(y, 6), "cdefgh");
}

TEST(FileDescTest, ReadBufAppendsAfterTheFilledPartAndKeepsTheLargerInit) {
  RawPipe p = make_pipe();
  (void)p.writer.write(bytes("xyz")).unwrap();
  u8 buf[16] = {'A', 'B'};
  // Two bytes filled, ten known initialised: the read adds three and the
  // initialised count stays ten.
  BorrowedCursor cursor = {buf, sizeof buf, 2, 10};
  p.reader.read_buf(cursor).unwrap();
  EXPECT_EQ(cursor.filled, 5u);
  EXPECT_EQ(cursor.init, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "ABxyz");
  // Past the initialised part, the count follows the filled part.
  (void)p.writer.write(bytes("0123456789")).unwrap();
  // Ten bytes fit in the 11 still free, so filled goes from 5 to 15. That passes the old
  // initialised count of 10, which has to rise with it.
  p.reader.read_buf(cursor).unwrap();
  EXPECT_EQ(cursor.filled, 15u);
  EXPECT_EQ(cursor.init, 15u);
}

TEST(FileDescTest, OffsetFormsLeaveTheFilePositionAlone) {
  // mkstemp writes the chosen name over the X characters, so the path must be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/nolm_fd_XXXXXX";
  int raw = ::mkstemp(path);
  ASSERT_GE(raw, 0);
  ::unlink(path);
  // The file has no name any more and lives as long as this descriptor. The wrapper now owns it;
  // raw is kept just to ask for the position.
  FileDesc fd = FileDesc::from_raw_fd(raw);
  // This plain write moves the file position to 10, the value that the offset forms below must
  // leave unchanged.
  EXPECT_EQ(fd.write(bytes("0123456789")).unwrap(), 10u);
  // Offset 3 replaces "34", giving "012ab56789"; the vectored write at 6 then replaces "67",
  // giving "012ab5CD89".
  EXPECT_EQ(fd.write_at(bytes("ab"), 3).unwrap(), 2u);
  const IoSlice v[] = {IoSlice(bytes("CD"))};
  EXPECT_EQ(fd.write_vectored_at(Slice<const IoSlice>(v, 1), 6).unwrap(), 2u);
  // Seeking by 0 from the current position reports the position without moving it.
  EXPECT_EQ(::lseek(raw, 0, SEEK_CUR), 10);

  u8 buf[10];
  EXPECT_EQ(fd.read_at(Slice<u8>(buf, 10), 0).unwrap(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "012ab5CD89");
  char x[3];
  IoSliceMut in[] = {IoSliceMut(Slice<u8>(reinterpret_cast<u8*>(x), 3))};
  EXPECT_EQ(fd.read_vectored_at(Slice<IoSliceMut>(in, 1), 7).unwrap(), 3u);
  EXPECT_EQ(std::string(x, 3), "D89");
  // The cursor covers just the first four bytes of buf, so the read stops at 4 although the file
  // has 8 bytes from offset 2 on.
  BorrowedCursor cursor = BorrowedCursor::over(buf, 4);
  fd.read_buf_at(cursor, 2).unwrap();
  EXPECT_EQ(cursor.filled, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "2ab5");
  EXPECT_EQ(::lseek(raw, 0, SEEK_CUR), 10);
}

TEST(FileDescTest, FailuresAreTheOsErrorOfTheCall) {
  RawPipe p = make_pipe();
  u8 buf[4];
  // Reading the write end of a pipe: EBADF.
  auto r = p.writer.read(Slice<u8>(buf, 4));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(std::move(r).unwrap_err().raw_os_error().unwrap(), EBADF);
  { FileDesc gone = static_cast<FileDesc&&>(p.reader); }
  // Writing to a pipe without readers raises SIGPIPE, which would kill the test process. While it
  // is ignored, the write fails with EPIPE instead. The default is restored before the assertions,
  // because a failed ASSERT returns early.
  signal(SIGPIPE, SIG_IGN);
  auto w = p.writer.write(bytes("x"));
  signal(SIGPIPE, SIG_DFL);
  ASSERT_TRUE(w.is_err());
  EXPECT_EQ(std::move(w).unwrap_err().kind(), ErrorKind::BrokenPipe);
}

// The fixture records the length the system receives and answers with a
// short count of 7, which the wrapper returns as it is.
TEST(FileDescTest, ByteCountsAreCappedAtTheLargestSignedSize) {
  nolm_test::RunResult r = nolm_test::run_fixture("fd_calls", {.args = {"lengths"}});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  std::string expected;
  const char* ops[] = {"read", "write", "read_at", "write_at"};
  // Each row is the length asked for and the length the system should see. The cap is 2^63 - 1:
  // that value passes unchanged, while 2^63 and 2^64 - 1 are both cut down to it.
  const char* rows[][2] = {{"5", "5"},
                           {"9223372036854775807", "9223372036854775807"},
                           {"9223372036854775808", "9223372036854775807"},
                           {"18446744073709551615", "9223372036854775807"}};
  for (auto& row : rows) {
    // The whole output is compared as one string, so these loops must follow the order in which
    // the fixture prints: for each length the four plain calls, then the two cursor calls.
    for (const char* op : ops) expected += std::string(op) + " " + row[0] + " " + row[1] + " 7\n";
    // For the cursor forms the short count of 7 shows up in the cursor, as both its filled and its
    // initialised count.
    for (const char* op : {"read_buf", "read_buf_at"})
      expected += std::string(op) + " " + row[0] + " " + row[1] + " filled 7 init 7\n";
  }
  EXPECT_EQ(r.out, expected);
}

TEST(FileDescTest, AtMost1024VectorsArePassed) {
  nolm_test::RunResult r = nolm_test::run_fixture("fd_calls", {.args = {"vectors"}});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  std::string expected;
  // 1024 is the last count passed on as it is, and 1025 the first one cut.
  const char* rows[][2] = {{"3", "3"}, {"1024", "1024"}, {"1025", "1024"}, {"1500", "1024"}};
  for (auto& row : rows)
    for (const char* op : {"readv", "writev", "preadv", "pwritev"})
      expected += std::string(op) + " " + row[0] + " " + row[1] + " 7\n";
  EXPECT_EQ(r.out, expected);
}

TEST(FileDescTest, SetCloexecSkipsTheSecondCallWhenAlreadySet) {
  nolm_test::RunResult r = nolm_test::run_fixture("fd_calls", {.args = {"cloexec"}});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
  // With the flag clear, a read of the flags is followed by a write of 1, which is FD_CLOEXEC.
  // With the flag already set, the read alone is enough.
  EXPECT_EQ(r.out, "clear:\nfcntl F_GETFD\nfcntl F_SETFD 1\nset:\nfcntl F_GETFD\n");
}

TEST(FileDescTest, SetCloexecAndSetNonblockingShowThroughFcntl) {
  RawPipe p = make_pipe();
  int fd = p.reader.as_raw_fd();
  // The flag must start out clear, or the check after set_cloexec would pass even if that call did
  // nothing.
  ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  p.reader.set_cloexec().unwrap();
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  p.reader.set_nonblocking(true).unwrap();
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  u8 buf[1];
  // The pipe is empty and its writer still open, so a blocking read would hang here; in
  // non-blocking mode it fails at once.
  auto r = p.reader.read(Slice<u8>(buf, 1));
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(std::move(r).unwrap_err().kind(), ErrorKind::WouldBlock);
  p.reader.set_nonblocking(false).unwrap();
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

  // On a closed number both report EBADF.
  FileDesc closed = FileDesc::from_raw_fd(::dup(fd));
  ::close(closed.as_raw_fd());
  EXPECT_EQ(closed.set_cloexec().unwrap_err().raw_os_error().unwrap(), EBADF);
  EXPECT_EQ(closed.set_nonblocking(true).unwrap_err().raw_os_error().unwrap(), EBADF);
}

TEST(FileDescTest, DuplicateTakesTheLowestFreeNumberFromThreeWithCloexec) {
  // A copy of standard input is wrapped, so that the wrapper's destructor does not close
  // descriptor 0 itself. It is made before the probe because it takes up a free number too.
  FileDesc in = FileDesc::from_raw_fd(::dup(0));
  // The number the kernel would pick: probe it, then free it again.
  int expected = ::fcntl(0, F_DUPFD, 3);
  ASSERT_GE(expected, 3);
  ::close(expected);
  // The probe has to be closed first, and nothing may open a descriptor in between, or the
  // duplicate would land on a different number.
  FileDesc copy = in.duplicate().unwrap();
  EXPECT_EQ(copy.as_raw_fd(), expected);
  // dup() never passes the close-on-exec flag on, so `in` lacks it and the flag seen here was set
  // by duplicate().
  EXPECT_NE(::fcntl(copy.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);

  RawPipe p = make_pipe();
  FileDesc second_writer = p.writer.try_clone().unwrap();
  EXPECT_GE(second_writer.as_raw_fd(), 3);
  // Both writers refer to the same pipe, so bytes sent through the copy come out at the original
  // reader.
  EXPECT_EQ(second_writer.write(bytes("via copy")).unwrap(), 8u);
  u8 buf[8];
  EXPECT_EQ(p.reader.read(Slice<u8>(buf, 8)).unwrap(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "via copy");
}

TEST(FileDescTest, DebugIsATupleAroundTheOwnedDescriptor) {
  RawPipe p = make_pipe();
  int n = p.reader.as_raw_fd();
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", p.reader),
            "FileDesc(OwnedFd { fd: " + std::to_string(n) + " })");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", p.reader),
            "FileDesc(\n    OwnedFd {\n        fd: " + std::to_string(n) + ",\n    },\n)");
}

// Interrupted calls: a handler installed without SA_RESTART, and a thread
// that keeps signalling the test thread until it has seen what it waits for.
std::atomic<int> handled{0};
// The handler can run at any point of the test thread's work, so it does nothing beyond one atomic
// add. The count is not reset between tests.
void on_signal(int) {
  handled.fetch_add(1);
}

// Installs the SIGUSR1 handler around each test and remembers the thread to signal. A test must
// join its signaller before it returns: once TearDown has put the old action back, a late SIGUSR1
// could end the process.
class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART the kernel ends a blocked read with EINTR; with it the read would resume
    // by itself and the tests would see no interruption.
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_), 0);
    // SetUp runs on the same thread as the test body, so this is the thread that will block in
    // read.
    target_ = pthread_self();
  }
  void TearDown() override { sigaction(SIGUSR1, &old_, nullptr); }

  // Signals the test thread every millisecond until `until()` holds, then
  // runs `then()`.
  template <class Until, class Then>
  std::thread signaller(Until until, Then then) {
    // The callbacks are copied into the thread, but those the tests pass capture locals by
    // reference, so the thread must be joined while these locals are alive.
    return std::thread([this, until, then] {
      while (!until()) {
        // The signal is aimed at one thread, as a process-wide one could be delivered to another.
        // It is repeated because a signal that lands before the test thread enters read interrupts
        // nothing.
        pthread_kill(target_, SIGUSR1);
        usleep(1000);
      }
      then();
    });
  }

  struct sigaction old_;
  pthread_t target_;
};

TEST_F(InterruptTest, RawReadReturnsEintrToItsCaller) {
  RawPipe p = make_pipe();
  std::atomic<bool> returned{false};
  // Nothing is ever written to this pipe, so a signal is the one thing that can end the read.
  std::thread t = signaller([&] { return returned.load(); }, [] {});
  u8 buf[4];
  auto r = p.reader.read(Slice<u8>(buf, 4));
  // The flag stops the signaller and must be set before join, which would otherwise wait forever.
  // Both come before the ASSERT, whose early return would destroy a thread that is still joinable.
  returned = true;
  t.join();
  ASSERT_TRUE(r.is_err());
  nolm::std::io::Error e = std::move(r).unwrap_err();
  EXPECT_EQ(e.raw_os_error().unwrap(), EINTR);
  EXPECT_TRUE(e.is_interrupted());
  EXPECT_GE(handled.load(), 1);
}

TEST_F(InterruptTest, CvtRRetriesUntilTheDataArrives) {
  RawPipe p = make_pipe();
  std::atomic<int> calls{0};
  // Keep interrupting until the first read has failed and been retried,
  // then send the data the retried read is waiting for.
  std::thread t = signaller([&] { return calls.load() >= 2; },
                            [&] { (void)p.writer.write(bytes("late")).unwrap(); });
  char buf[8];
  int fd = p.reader.as_raw_fd();
  // cvt_r runs the closure again whenever it returns -1 with EINTR. A second entry therefore
  // proves that the first read was interrupted, and that is what lets the signaller send the data.
  auto r = unix::cvt_r([&] {
    calls.fetch_add(1);
    return ::read(fd, buf, sizeof buf);
  });
  t.join();
  EXPECT_EQ(std::move(r).unwrap(), 4);
  EXPECT_EQ(std::string(buf, 4), "late");
  EXPECT_GE(calls.load(), 2);
  EXPECT_GE(handled.load(), 1);
}

TEST(CvtTest, MinusOneIsTheErrnoOfTheCallOtherValuesPassThrough) {
  EXPECT_EQ(unix::cvt(0).unwrap(), 0);
  EXPECT_EQ(unix::cvt(42L).unwrap(), 42L);
  // Failure is exactly -1; other negative values are ordinary results.
  EXPECT_EQ(unix::cvt(-2).unwrap(), -2);
  errno = ENOENT;
  EXPECT_EQ(unix::cvt(-1).unwrap_err().raw_os_error().unwrap(), ENOENT);
  // cvt_r gives up on the first error other than EINTR.
  int calls = 0;
  // Calls 1 and 2 report EINTR and are repeated; call 3 reports EACCES, which ends the loop, so
  // the count is exactly 3.
  auto r = unix::cvt_r([&] {
    ++calls;
    errno = calls < 3 ? EINTR : EACCES;
    return -1;
  });
  EXPECT_EQ(std::move(r).unwrap_err().raw_os_error().unwrap(), EACCES);
  EXPECT_EQ(calls, 3);
}

}  // namespace
