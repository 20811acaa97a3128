// The `std::ffi` module: OS strings, and the C strings and WTF-8 strings
// of the lower layers under the same roof.
#pragma once

#include "alloc/src/ffi/c_str.h"
#include "alloc/src/wtf8.h"
#include "core/src/bstr.h"
#include "core/src/wtf8.h"
#include "std/src/ffi/os_str.h"

namespace nolm::std::ffi {
using ::nolm::alloc::ffi::CStr;
using ::nolm::alloc::ffi::CString;
}  // namespace nolm::std::ffi
