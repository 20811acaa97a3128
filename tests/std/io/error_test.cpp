// The I/O error value: its packed word, the error-number classification,
// the interrupted test, the text forms of the four forms and what dropping
// each form frees.
#include "std/src/io/error.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "alloc/src/ffi/c_str.h"
#include "lang/prelude.h"
#include "std/src/panic.h"
#include "std/src/sys/pal/unix/os.h"
#include "support/string_writer.h"
#include "support/text.h"

// Declared by hand because the plain strerror_r name can stand for the GNU variant, which may
// return a pointer to its own text and leave the buffer unused. This one is the POSIX form that
// fills the caller's buffer.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace {

using nolm::Str;
using nolm::std::io::Error;
using nolm::std::io::ErrorKind;
using nolm::std::io::error::ErrorForm;
using nolm::std::io::error::ErrorRef;
using nolm::std::io::error::SimpleMessage;
namespace io_error = nolm::std::io::error;
namespace os = nolm::std::sys::pal::unix::os;

using nolm_test::text;

// A payload that counts its destructions and can name an inner error as
// its source.
struct Tracked {
  // Points at a counter owned by the test, which must outlive the payload. Null marks a moved-from
  // object, whose destruction is not counted.
  int* drops;
  // Borrowed, not owned: the error named here must outlive every use of source().
  const Error* inner = nullptr;
  Tracked(int* d, const Error* i = nullptr) : drops(d), inner(i) {}
  // Clearing the source's pointer makes one payload count once, however often it is moved on its
  // way into an error. Without it the temporary passed to new_ would already raise the counter.
  Tracked(Tracked&& o) noexcept : drops(o.drops), inner(o.inner) { o.drops = nullptr; }
  ~Tracked() {
    if (drops != nullptr) ++*drops;
  }
  // Only the data pointer of the reference is filled in. The second member stays null, which is
  // enough because the tests compare nothing but the address.
  nolm::Option<ErrorRef> source() const {
    if (inner == nullptr) return nolm::None;
    return ErrorRef{inner, nullptr};
  }
};

// A payload whose destructor panics (unless moved from).
struct PanicsOnDrop {
  // True only in the object that currently holds the payload, so moved-from temporaries are
  // destroyed quietly.
  bool armed = true;
  PanicsOnDrop() = default;
  PanicsOnDrop(PanicsOnDrop&& o) noexcept { o.armed = false; }
  // Destructors are noexcept by default. Without noexcept(false) a panic unwinding out of this one
  // would end in std::terminate instead of reaching catch_unwind.
  ~PanicsOnDrop() noexcept(false) {
    if (armed) NOLM_PANIC("payload drop failed");
  }
};

}  // namespace

// These specializations stand outside the unnamed namespace because a template may be specialized
// only in its own namespace or one that encloses it.
template <>
struct nolm::core::fmt::Display<PanicsOnDrop> {
  static Result fmt(const PanicsOnDrop&, Formatter& f) { return f.write_str("x"); }
};
template <>
struct nolm::core::fmt::Debug<PanicsOnDrop> {
  static Result fmt(const PanicsOnDrop&, Formatter& f) { return f.write_str("x"); }
};
template <>
struct nolm::core::fmt::Display<Tracked> {
  // pad honours width and precision, unlike write_str, so a test can see whether the error hands
  // its format options on to the payload.
  static Result fmt(const Tracked&, Formatter& f) { return f.pad("tracked failure"); }
};
template <>
struct nolm::core::fmt::Debug<Tracked> {
  static Result fmt(const Tracked&, Formatter& f) { return f.write_str("Tracked"); }
};

namespace {

// The low two bits of the word tell the forms apart: 0 for a pointer to a static record, 1 for a
// custom payload, 2 for an OS number and 3 for a bare kind. Numbers and kinds sit in the upper 32
// bits.
TEST(IoErrorRepr, TheFourFormsAreTaggedWords) {
  static_assert(sizeof(Error) == 8);
  EXPECT_EQ(Error::from_raw_os_error(4).repr_bits(), (uint64_t{4} << 32) + 2);
  // A negative number must fill just the upper half, without its sign spreading over the tag. The
  // last check of this test reads the same word back as -1.
  EXPECT_EQ(Error::from_raw_os_error(-1).repr_bits(), (uint64_t{0xffffffff} << 32) + 2);
  EXPECT_EQ(Error::from(ErrorKind::Interrupted).repr_bits(), (uint64_t{35} << 32) + 3);
  Error stat = Error::const_error(io_error::READ_EXACT_EOF);
  // The tag 0 makes the word equal to the plain address of the record.
  EXPECT_EQ(stat.repr_bits(), reinterpret_cast<uint64_t>(&io_error::READ_EXACT_EOF));
  EXPECT_EQ(stat.form(), ErrorForm::SimpleMessage);
  Error custom = Error::new_(ErrorKind::Other, "x");
  // The rest of the word differs from run to run, so only the tag can be compared.
  EXPECT_EQ(custom.repr_bits() & 3, 1u);
  EXPECT_EQ(custom.form(), ErrorForm::Custom);
  EXPECT_EQ(Error::from_raw_os_error(-1).raw_os_error(), nolm::Some(-1));
}

TEST(IoErrorRepr, KindAndRawOsErrorOfEachForm) {
  EXPECT_EQ(Error::from_raw_os_error(2).kind(), ErrorKind::NotFound);
  EXPECT_EQ(Error::from_raw_os_error(2).raw_os_error(), nolm::Some(2));
  EXPECT_EQ(Error::from(ErrorKind::WouldBlock).kind(), ErrorKind::WouldBlock);
  EXPECT_TRUE(Error::from(ErrorKind::WouldBlock).raw_os_error().is_none());
  EXPECT_EQ(Error::const_error(io_error::WRITE_ALL_EOF).kind(), ErrorKind::WriteZero);
  EXPECT_TRUE(Error::const_error(io_error::WRITE_ALL_EOF).raw_os_error().is_none());
  EXPECT_EQ(Error::new_(ErrorKind::TimedOut, "slow").kind(), ErrorKind::TimedOut);
  EXPECT_TRUE(Error::new_(ErrorKind::TimedOut, "slow").raw_os_error().is_none());
}

TEST(IoErrorRepr, LastOsErrorReadsErrno) {
  // errno is set directly and read through the library, then set through the library and read
  // directly, so both directions are checked against the C library's own variable.
  errno = EACCES;
  Error e = Error::last_os_error();
  EXPECT_EQ(e.raw_os_error(), nolm::Some(EACCES));
  EXPECT_EQ(e.kind(), ErrorKind::PermissionDenied);
  os::set_errno(EBADF);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(os::errno_(), EBADF);
}

// Every number 0..133 against the classification table, written out here
// independently of the library's table.
TEST(IoErrorKind, DecodesEveryErrorNumber) {
  struct Row {
    int code;
    ErrorKind kind;
  };
  const Row listed[] = {
      {1, ErrorKind::PermissionDenied},
      {13, ErrorKind::PermissionDenied},
      {2, ErrorKind::NotFound},
      {4, ErrorKind::Interrupted},
      {7, ErrorKind::ArgumentListTooLong},
      {11, ErrorKind::WouldBlock},
      {12, ErrorKind::OutOfMemory},
      {16, ErrorKind::ResourceBusy},
      {17, ErrorKind::AlreadyExists},
      {18, ErrorKind::CrossesDevices},
      {20, ErrorKind::NotADirectory},
      {21, ErrorKind::IsADirectory},
      {22, ErrorKind::InvalidInput},
      {26, ErrorKind::ExecutableFileBusy},
      {27, ErrorKind::FileTooLarge},
      {28, ErrorKind::StorageFull},
      {29, ErrorKind::NotSeekable},
      {30, ErrorKind::ReadOnlyFilesystem},
      {31, ErrorKind::TooManyLinks},
      {32, ErrorKind::BrokenPipe},
      {35, ErrorKind::Deadlock},
      {36, ErrorKind::InvalidFilename},
      {38, ErrorKind::Unsupported},
      {95, ErrorKind::Unsupported},
      {39, ErrorKind::DirectoryNotEmpty},
      {40, ErrorKind::FilesystemLoop},
      {98, ErrorKind::AddrInUse},
      {99, ErrorKind::AddrNotAvailable},
      {100, ErrorKind::NetworkDown},
      {101, ErrorKind::NetworkUnreachable},
      {103, ErrorKind::ConnectionAborted},
      {104, ErrorKind::ConnectionReset},
      {107, ErrorKind::NotConnected},
      {110, ErrorKind::TimedOut},
      {111, ErrorKind::ConnectionRefused},
      {113, ErrorKind::HostUnreachable},
      {115, ErrorKind::InProgress},
      {116, ErrorKind::StaleNetworkFileHandle},
      {122, ErrorKind::QuotaExceeded},
  };
  // One entry for each number 0 to 133. Numbers not listed above, such as 0, 3 or 133, keep
  // Uncategorized, so a wrongly classified gap fails as well as a wrong row.
  ErrorKind expected[134];
  for (ErrorKind& k : expected) k = ErrorKind::Uncategorized;
  for (const Row& r : listed) expected[r.code] = r.kind;
  for (int code = 0; code <= 133; ++code) {
    // The bare function and the kind of an error built from the number must agree for every code.
    EXPECT_EQ(os::decode_error_kind(code), expected[code]) << "errno " << code;
    EXPECT_EQ(Error::from_raw_os_error(code).kind(), expected[code]) << "errno " << code;
  }
  // EAGAIN and EWOULDBLOCK share the number 11 on Linux, so a single row serves both.
  EXPECT_EQ(EWOULDBLOCK, 11);
  // Numbers outside the table, negative ones included, must fall back to Uncategorized and never
  // be used as an index.
  EXPECT_EQ(os::decode_error_kind(-1), ErrorKind::Uncategorized);
  EXPECT_EQ(os::decode_error_kind(INT32_MIN), ErrorKind::Uncategorized);
  EXPECT_EQ(os::decode_error_kind(INT32_MAX), ErrorKind::Uncategorized);
}

TEST(IoErrorKind, NamesAndDescriptionsIgnoreFlags) {
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", ErrorKind::NotFound), "entity not found");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", ErrorKind::NotFound), "NotFound");
  // "Uncategorized" has 13 characters, so an honoured width of 20 would put seven spaces before
  // the last bar.
  EXPECT_EQ(
      NOLM_TEST_FORMAT("{:>30}|{:<20?}|", ErrorKind::ReadOnlyFilesystem, ErrorKind::Uncategorized),
      "read-only filesystem or storage medium|Uncategorized|");
  EXPECT_EQ(text(io_error::kind_description(ErrorKind::FilesystemLoop)),
            "filesystem loop or indirection limit (e.g. symlink loop)");
  EXPECT_EQ(text(io_error::kind_name(ErrorKind::StaleNetworkFileHandle)), "StaleNetworkFileHandle");
  EXPECT_EQ(text(io_error::kind_description(ErrorKind::Other)), "other error");
  // The values matter because the packed word stores them: the form test above expects 35 for
  // Interrupted. Inserting or reordering kinds would shift them.
  EXPECT_EQ(static_cast<int>(ErrorKind::Uncategorized), 41);
  EXPECT_EQ(static_cast<int>(ErrorKind::Interrupted), 35);
}

TEST(IoErrorInterrupted, ComparesTheNumberOrTheKind) {
  // Static storage is needed because the error keeps the address of the record, not a copy of it.
  static constexpr SimpleMessage interrupted_message = {"stopped", ErrorKind::Interrupted};
  EXPECT_TRUE(Error::from_raw_os_error(EINTR).is_interrupted());
  EXPECT_TRUE(Error::from(ErrorKind::Interrupted).is_interrupted());
  EXPECT_TRUE(Error::const_error(interrupted_message).is_interrupted());
  EXPECT_TRUE(Error::new_(ErrorKind::Interrupted, "signal").is_interrupted());
  // 35 is the telling case: it is the value of ErrorKind::Interrupted, but as an error number it
  // means Deadlock. The OS form must therefore be compared with EINTR and not with the kind's
  // value.
  for (int code : {0, 1, 11, 22, 35, 36, 104}) {
    EXPECT_FALSE(Error::from_raw_os_error(code).is_interrupted()) << code;
  }
  EXPECT_FALSE(Error::from(ErrorKind::WouldBlock).is_interrupted());
  EXPECT_FALSE(Error::const_error(io_error::READ_EXACT_EOF).is_interrupted());
  EXPECT_FALSE(Error::new_(ErrorKind::Other, "no").is_interrupted());
  EXPECT_TRUE(os::is_interrupted(EINTR));
  EXPECT_FALSE(os::is_interrupted(EAGAIN));
}

TEST(IoErrorText, SimpleForm) {
  Error e = Error::from(ErrorKind::WouldBlock);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "operation would block");
  // The text has 21 characters and the field 25, yet no spaces appear: a bare kind ignores the
  // width, while the static message in the next test is padded.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>25}]", e), "[operation would block]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e), "Kind(WouldBlock)");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", e), "Kind(\n    WouldBlock,\n)");
}

TEST(IoErrorText, SimpleMessageForm) {
  Error e = Error::const_error(io_error::READ_EXACT_EOF);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "failed to fill whole buffer");
  // The message has 27 characters, so a width of 29 adds two spaces. Precision applies too and
  // cuts the text to six characters.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>29}]", e), "[  failed to fill whole buffer]");
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:.6}]", e), "[failed]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e),
            "Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }");
}

TEST(IoErrorText, OsForm) {
  Error e = Error::from_raw_os_error(ENOENT);
  // The expected wording is taken from the C library at run time, so the test does not depend on
  // its exact text.
  const std::string message = strerror(ENOENT);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), message + " (os error 2)");
  // The OS form ignores the width, even one far longer than the text.
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>80}]", e), "[" + message + " (os error 2)]");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e),
            "Os { code: 2, kind: NotFound, message: \"" + message + "\" }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:#?}", e),
            "Os {\n    code: 2,\n    kind: NotFound,\n    message: \"" + message + "\",\n}");
  // A number the C library does not know: its text as strerror_r wrote it.
  Error unknown = Error::from_raw_os_error(9999);
  // Zeroed so that it is a valid string whatever the call writes. The result of the call is not
  // checked, because an unknown number is reported as a failure even though a text is produced.
  char buf[128] = {};
  __xpg_strerror_r(9999, buf, sizeof buf);
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", unknown),
            "Os { code: 9999, kind: Uncategorized, message: \"" + std::string(buf) + "\" }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", Error::from_raw_os_error(-3)),
            std::string(strerror(-3)) + " (os error -3)");
  EXPECT_EQ(text(os::error_string(EACCES).as_str()), strerror(EACCES));
}

TEST(IoErrorText, CustomFormFromText) {
  // Display gives the text unchanged, whereas Debug quotes it and escapes the quotes and the line
  // feed.
  Error e = Error::new_(ErrorKind::InvalidData, "bad \"header\"\n");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "bad \"header\"\n");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e),
            "Custom { kind: InvalidData, error: \"bad \\\"header\\\"\\n\" }");
  // A text payload receives the format options: "boom" in a field of six gets two spaces.
  Error padded = Error::new_(ErrorKind::Other, Str("boom"));
  EXPECT_EQ(NOLM_TEST_FORMAT("[{:>6}]", padded), "[  boom]");
  Error owned = Error::new_(ErrorKind::Other, nolm::alloc::string::String::from("owned text"));
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", owned), "owned text");
}

TEST(IoErrorText, CustomFormWithOwnPayload) {
  int drops = 0;
  Error e = Error::new_(ErrorKind::Other, Tracked(&drops));
  // The payload's text has 15 characters, so the single leading space proves that the width of 16
  // reached its pad call.
  EXPECT_EQ(NOLM_TEST_FORMAT("{:>16}", e), " tracked failure");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", e), "Custom { kind: Other, error: Tracked }");
  EXPECT_EQ(drops, 0);
}

TEST(IoErrorChain, SourceAndCause) {
  EXPECT_TRUE(Error::from_raw_os_error(2).source().is_none());
  EXPECT_TRUE(Error::from(ErrorKind::Other).source().is_none());
  EXPECT_TRUE(Error::const_error(io_error::INVALID_UTF8).cause().is_none());
  EXPECT_TRUE(Error::new_(ErrorKind::Other, "text").source().is_none());
  EXPECT_TRUE(Error::new_(ErrorKind::Other, "text").cause().is_none());
  int drops = 0;
  Error inner = Error::from(ErrorKind::NotFound);
  // The payload only borrows `inner`, which is declared first and so destroyed after `outer`.
  Error outer = Error::new_(ErrorKind::Other, Tracked(&drops, &inner));
  auto source = outer.source();
  ASSERT_TRUE(source.is_some());
  // Comparing addresses shows that the chain leads to the very same error and not to a copy.
  EXPECT_EQ(source.unwrap().data, &inner);
  // Without its own cause operation, a payload's cause is its source.
  auto cause = outer.cause();
  ASSERT_TRUE(cause.is_some());
  EXPECT_EQ(cause.unwrap().data, &inner);
}

TEST(IoErrorDrop, OnlyTheCustomFormDropsAPayload) {
  int drops = 0;
  {
    // One error of each form lives in this block. The payload's counter stays at 0 until the block
    // ends and is 1 afterwards.
    Error custom = Error::new_(ErrorKind::Other, Tracked(&drops));
    Error os_error = Error::from_raw_os_error(5);
    Error simple = Error::from(ErrorKind::Other);
    Error stat = Error::const_error(io_error::INVALID_UTF8);
    EXPECT_EQ(drops, 0);
  }
  EXPECT_EQ(drops, 1);
  // The static record is untouched by dropping errors that point at it.
  EXPECT_EQ(text(io_error::INVALID_UTF8.message), "stream did not contain valid UTF-8");
}

// The panic leaves the drop; the payload block and the record are still
// freed on the way out (checked by the leak checker).
TEST(IoErrorDrop, UnwindingPayloadDestructorPropagates) {
  bool finished = false;
  // The inner block makes the error's destructor run before `finished` is set. A panic that leaves
  // the destructor skips that assignment, so `finished` stays false; a swallowed one would turn it
  // true.
  auto r = nolm::std::panic::catch_unwind([&] {
    {
      Error e = Error::new_(ErrorKind::Other, PanicsOnDrop());
      EXPECT_EQ(e.form(), ErrorForm::Custom);
    }
    finished = true;
  });
  EXPECT_TRUE(r.is_err());
  EXPECT_FALSE(finished);
}

TEST(IoErrorDrop, MovingTransfersOwnership) {
  int drops = 0;
  {
    Error a = Error::new_(ErrorKind::Other, Tracked(&drops));
    Error b = std::move(a);
    EXPECT_EQ(b.form(), ErrorForm::Custom);
    // The moved-from error must give up the custom form, or both objects would free the same
    // payload. Reading its form after the move is deliberate.
    EXPECT_NE(a.form(), ErrorForm::Custom);
    Error c = Error::from(ErrorKind::Other);
    // The old value of `c` is a bare kind with nothing to free, so the counter stays at 0 and the
    // payload now belongs to `c`.
    c = std::move(b);
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(c.kind(), ErrorKind::Other);
    // Overwriting a custom error drops its payload.
    c = Error::from_raw_os_error(1);
    EXPECT_EQ(drops, 1);
  }
  // Still 1: the payload went when `c` was overwritten, and the emptied `a` and `b` have nothing
  // left to drop.
  EXPECT_EQ(drops, 1);
}

TEST(IoErrorFrom, NulErrorBecomesTheStaticError) {
  // The length is passed explicitly because the NUL in the middle is the byte that CString::new_
  // has to reject.
  const unsigned char bytes[] = {'a', 0, 'b'};
  auto r = nolm::alloc::ffi::CString::new_(nolm::Slice<const nolm::u8>(bytes, 3));
  ASSERT_TRUE(r.is_err());
  Error e = Error::from(std::move(r).unwrap_err());
  // The conversion yields the shared static message, so the resulting error carries no details of
  // the rejected bytes.
  EXPECT_EQ(e.form(), ErrorForm::SimpleMessage);
  EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "data provided contains a nul byte");
}

TEST(IoErrorStatic, SharedRecords) {
  struct Row {
    const SimpleMessage* record;
    ErrorKind kind;
    const char* message;
  };
  // Kinds and texts are written out again here, so a change to a shared record has to be repeated
  // in this table.
  const Row rows[] = {
      {&io_error::INVALID_UTF8, ErrorKind::InvalidData, "stream did not contain valid UTF-8"},
      {&io_error::READ_EXACT_EOF, ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {&io_error::WRITE_ALL_EOF, ErrorKind::WriteZero, "failed to write whole buffer"},
      {&io_error::NUL_IN_FILE_NAME, ErrorKind::InvalidInput,
       "file name contained an unexpected NUL byte"},
      {&io_error::NO_PROC_SELF_EXE, ErrorKind::Uncategorized,
       "no /proc/self/exe available. Is /proc mounted?"},
  };
  for (const Row& r : rows) {
    Error e = Error::const_error(*r.record);
    EXPECT_EQ(e.kind(), r.kind) << r.message;
    EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), r.message);
    // The address itself serves as the tagged word, so each record must be aligned to at least
    // four bytes. A set low bit would make the error read as another form.
    EXPECT_EQ(e.repr_bits() & 3, 0u);
  }
}

}  // namespace
