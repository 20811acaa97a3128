// What a test needs to know about the sanitizer it was built with.
//
//   NOLM_TEST_HAS_LSAN  1 when the address sanitizer (and with it the leak
//                       checker) is on, else 0
//   NOLM_TEST_HAS_TSAN  1 when the thread sanitizer is on, else 0
//   NOLM_TEST_ALLOCATOR_REFUSAL_NOTE
//                       a regular expression for the line the address
//                       sanitizer writes to standard error when it refuses
//                       an allocation (the run lets it return null), empty
//                       without it; a test of what a process writes there
//                       puts it in front
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define NOLM_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOLM_TEST_HAS_LSAN 1
#endif
#endif
#ifndef NOLM_TEST_HAS_LSAN
#define NOLM_TEST_HAS_LSAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define NOLM_TEST_HAS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NOLM_TEST_HAS_TSAN 1
#endif
#endif
#ifndef NOLM_TEST_HAS_TSAN
#define NOLM_TEST_HAS_TSAN 0
#endif

#if NOLM_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#define NOLM_TEST_ALLOCATOR_REFUSAL_NOTE \
  "(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n)?"
#else
#define NOLM_TEST_ALLOCATOR_REFUSAL_NOTE ""
#endif
