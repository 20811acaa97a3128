// Owned and borrowed descriptors: closing on drop and only then, giving the
// number up, duplication, the conversions, the Debug forms and the panic on
// -1 for every owner.
#include "std/src/os/fd/owned.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "lang/prelude.h"
#include "std/src/io/pipe.h"
#include "std/src/os/fd/raw.h"
#include "std/src/sys/fd/unix.h"
#include "support/no_unwind.h"
#include "support/string_writer.h"

namespace {

namespace fd = nolm::std::os::fd;
using fd::BorrowedFd;
using fd::OwnedFd;
using nolm::std::io::PipeReader;
using nolm::std::io::PipeWriter;
using nolm::std::sys::fd::unix::FileDesc;

// Tells whether the number is in use, not whether it still refers to the same file: a number that
// has been closed and handed out again counts as open.
bool is_open(int n) {
  return ::fcntl(n, F_GETFD) != -1;
}

static_assert(fd::AsRawFd<OwnedFd> && fd::AsRawFd<BorrowedFd> && fd::AsRawFd<FileDesc> &&
              fd::AsRawFd<PipeReader> && fd::AsRawFd<PipeWriter>);
static_assert(fd::IntoRawFd<OwnedFd> && fd::IntoRawFd<FileDesc> && fd::IntoRawFd<PipeWriter>);
// Giving the number up needs the owner itself, not a copy of a reference.
static_assert(!fd::IntoRawFd<OwnedFd&> && !fd::IntoRawFd<BorrowedFd>);
static_assert(fd::FromRawFd<OwnedFd> && fd::FromRawFd<FileDesc> && fd::FromRawFd<PipeReader> &&
              fd::FromRawFd<PipeWriter>);
// A borrowed descriptor cannot be built through FromRawFd, which is for types that take over the
// close; the tests below use borrow_raw instead.
static_assert(!fd::AsRawFd<int> && !fd::FromRawFd<BorrowedFd>);

TEST(OwnedFdTest, DropClosesTheDescriptorAndFreesItsNumber) {
  int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(n, 0);
  {
    OwnedFd owned = OwnedFd::from_raw_fd(n);
    EXPECT_EQ(owned.as_raw_fd(), n);
    EXPECT_TRUE(is_open(n));
  }
  EXPECT_FALSE(is_open(n));
  // POSIX hands out the lowest free number, so getting n again shows that the drop really released
  // it.
  int again = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(again, n);
  ::close(again);
}

TEST(OwnedFdTest, MovingTransfersTheOnlyClose) {
  int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  OwnedFd first = OwnedFd::from_raw_fd(n);
  {
    OwnedFd second = std::move(first);
    { OwnedFd emptied = std::move(first); }  // holds -1 now; closes nothing
    // Both the move and the drop of the emptied owner have happened by now, and neither may have
    // closed the descriptor that second holds.
    EXPECT_TRUE(is_open(n));
    EXPECT_EQ(second.as_raw_fd(), n);
  }
  EXPECT_FALSE(is_open(n));

  // Assigning over an owner closes what it held.
  int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  OwnedFd x = OwnedFd::from_raw_fd(a);
  // Here x gives up a, which must be closed at this point because nothing else owns it, and takes
  // over b until the end of the test.
  x = OwnedFd::from_raw_fd(b);
  EXPECT_FALSE(is_open(a));
  EXPECT_TRUE(is_open(b));
}

TEST(OwnedFdTest, IntoRawFdGivesTheNumberUpWithoutClosing) {
  int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  { EXPECT_EQ(fd::into_raw_fd(OwnedFd::from_raw_fd(n)), n); }
  // The temporary owner is already destroyed here, so an open number shows that into_raw_fd left
  // it nothing to close. The test now has to close it itself.
  EXPECT_TRUE(is_open(n));
  { EXPECT_EQ(fd::into_raw_fd(fd::from_raw_fd<FileDesc>(n)), n); }
  EXPECT_TRUE(is_open(n));
  ::close(n);
}

TEST(OwnedFdTest, DroppingAnAlreadyClosedDescriptorIsSilent) {
  int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    // The number is closed behind the owner's back, so the close in its destructor fails with
    // EBADF. The drop has to pass over that without a panic.
    PipeReader end = PipeReader::from_raw_fd(n);
    ::close(n);
  }
  EXPECT_FALSE(is_open(n));
}

TEST(OwnedFdTest, TryCloneOfDescriptorZeroIsNumberedFromThreeAndCloseOnExec) {
  // A plain dup takes the lowest free number and does not carry close-on-exec over, so the clones
  // below must get both properties from try_clone itself.
  OwnedFd zero = OwnedFd::from_raw_fd(::dup(0));
  // Borrowing does not take over the close, so descriptor 0 stays open when this goes out of
  // scope.
  BorrowedFd stdin_fd = BorrowedFd::borrow_raw(0);
  OwnedFd from_borrowed = stdin_fd.try_clone_to_owned().unwrap();
  OwnedFd from_owned = zero.try_clone().unwrap();
  // The list holds pointers because its elements would otherwise be copies, and an owner must stay
  // the only one to close its number.
  for (const OwnedFd* copy : {&from_borrowed, &from_owned}) {
    EXPECT_GE(copy->as_raw_fd(), 3);
    EXPECT_NE(::fcntl(copy->as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST(OwnedFdTest, TryCloneOfAClosedNumberIsEbadf) {
  int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(n);
  // Borrowing a closed number is accepted here; the error appears when the kernel is asked to
  // duplicate it.
  auto r = BorrowedFd::borrow_raw(n).try_clone_to_owned();
  ASSERT_TRUE(r.is_err());
  EXPECT_EQ(std::move(r).unwrap_err().raw_os_error().unwrap(), EBADF);
}

TEST(OwnedFdTest, DebugIsAStructWithTheNumber) {
  OwnedFd owned = OwnedFd::from_raw_fd(::dup(0));
  std::string n = std::to_string(owned.as_raw_fd());
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", owned), "OwnedFd { fd: " + n + " }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", owned.as_fd()), "BorrowedFd { fd: " + n + " }");
  // The alternate form puts the field on a line of its own, indented by four spaces and followed
  // by a comma.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", owned), "OwnedFd {\n    fd: " + n + ",\n}");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", BorrowedFd::borrow_raw(2)), "BorrowedFd { fd: 2 }");
}

// One text serves all four owners, so each must reach the same check and report the same location,
// whichever type the call started from.
constexpr const char* kMinusOnePanic =
    "panicked at library/std/src/sys/fd/unix:694:23:\nfd != -1\n";

TEST(OwnedFdDeathTest, EveryOwnerRefusesMinusOne) {
  // The statement runs in a child process, so the abort ends the child and the test can examine
  // its signal and error output.
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)OwnedFd::from_raw_fd(-1); }),
              testing::KilledBySignal(SIGABRT), kMinusOnePanic);
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)FileDesc::from_raw_fd(-1); }),
              testing::KilledBySignal(SIGABRT), kMinusOnePanic);
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)PipeReader::from_raw_fd(-1); }),
              testing::KilledBySignal(SIGABRT), kMinusOnePanic);
  EXPECT_EXIT(nolm_test::without_unwinding([] { (void)fd::from_raw_fd<PipeWriter>(-1); }),
              testing::KilledBySignal(SIGABRT), kMinusOnePanic);
}

}  // namespace
