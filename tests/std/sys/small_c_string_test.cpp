// Temporary C strings: up to 383 bytes on the stack, from 384 bytes a heap
// copy, and a 0 byte in either case gives the static error without calling
// the closure.
#include "std/src/sys/pal/common/small_c_string.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "lang/prelude.h"
#include "support/string_writer.h"

namespace {

using nolm::Slice;
using nolm::u8;
using nolm::alloc::ffi::CStr;
using nolm::std::io::Error;
using nolm::std::io::ErrorKind;
using nolm::std::sys::pal::common::MAX_STACK_ALLOCATION;
using nolm::std::sys::pal::common::run_with_cstr;

// What the closure saw.
struct Seen {
  std::string text;
  bool on_stack = false;
};

// Whether `p` lies within the calling thread's stack.
bool on_this_stack(const void* p) {
  // A failed query returns false, so the cases that expect the stack fail instead of passing
  // unchecked.
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* base = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto lo = reinterpret_cast<uintptr_t>(base);
  // pthread_attr_getstack gives the lowest address of the stack, so the range runs upwards from it
  // and excludes its end.
  return a >= lo && a < lo + size;
}

// Runs `run_with_cstr` on `bytes`, recording the C string's text, whether
// and whether it lies on the calling thread's stack.
nolm::std::io::Result<Seen> convert(const std::string& bytes) {
  // The slice carries an explicit length, so zero bytes inside the string reach the call and the
  // string's own terminator does not.
  return run_with_cstr(Slice<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()),
                       [&](CStr c) -> nolm::std::io::Result<Seen> {
                         Seen s;
                         // The text is copied and the address tested inside the closure, because
                         // the temporary C string need not outlive the call.
                         s.text = std::string(c.as_ptr(), c.count_bytes());
                         s.on_stack = on_this_stack(c.as_ptr());
                         return nolm::Ok(std::move(s));
                       });
}

TEST(RunWithCstr, StackUpTo383BytesHeapFrom384) {
  EXPECT_EQ(MAX_STACK_ALLOCATION, 384u);
  struct Case {
    size_t len;
    bool on_stack;
  };
  // With its terminator, a 383-byte input takes exactly 384 bytes; one byte more no longer fits,
  // so 383 and 384 are the two sides of the limit.
  for (Case c : {Case{0, true}, Case{1, true}, Case{383, true}, Case{384, false}, Case{385, false},
                 Case{5000, false}}) {
    std::string bytes(c.len, 'p');
    // A distinct last byte exposes a copy that is cut short or shifted at its end. Length 0 has no
    // last byte, and its index would wrap around.
    if (c.len > 0) bytes[c.len - 1] = 'z';
    auto r = convert(bytes);
    ASSERT_TRUE(r.is_ok()) << c.len;
    const Seen& s = r.value();
    EXPECT_EQ(s.text, bytes) << c.len;
    EXPECT_EQ(s.on_stack, c.on_stack) << c.len;
  }
}

TEST(RunWithCstr, ZeroByteGivesTheStaticErrorWithoutCallingTheClosure) {
  for (size_t len : {size_t{1}, size_t{10}, size_t{383}, size_t{384}, size_t{2000}}) {
    // First, middle and last positions: for length 10 these are 0, 5 and 9, and for length 1 all
    // three are 0.
    for (size_t at : {size_t{0}, len / 2, len - 1}) {
      std::string bytes(len, 'n');
      bytes[at] = '\0';
      int calls = 0;
      auto r =
          run_with_cstr(Slice<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()),
                        [&](CStr) -> nolm::std::io::Result<int> {
                          ++calls;
                          return nolm::Ok(1);
                        });
      ASSERT_TRUE(r.is_err()) << len << " at " << at;
      EXPECT_EQ(calls, 0);
      const Error& e = r.error();
      EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
      // Comparing the representation with the constant's address shows that the error refers to
      // that one static object, not to a message built for the call.
      EXPECT_EQ(e.repr_bits(), reinterpret_cast<uint64_t>(&nolm::std::io::error::NUL_IN_FILE_NAME));
      EXPECT_EQ(NOLM_TEST_FORMAT("{}", e), "file name contained an unexpected NUL byte");
    }
  }
}

TEST(RunWithCstr, ClosureErrorIsReturned) {
  auto r = run_with_cstr(nolm::Str("path"), [](CStr c) -> nolm::std::io::Result<int> {
    EXPECT_EQ(c.count_bytes(), 4u);
    return nolm::Err(Error::from_raw_os_error(2));
  });
  ASSERT_TRUE(r.is_err());
  // The closure's code 2 must come back as it was, distinct from the InvalidInput error given for
  // a zero byte.
  EXPECT_EQ(r.error().raw_os_error(), nolm::Some(2));
}

}  // namespace
