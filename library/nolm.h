// The whole public library in one include: every public module header
// (std/io.h, std/path.h, ...), the formatting and print macros, `NOLM_MAIN`,
// and the `nolm::prelude` namespace of everyday names.
//
//   #include "nolm.h"
//   using namespace nolm::prelude;   // Vec, String, Str, Option, io::, fs::, ...
//
// The prelude holds no name `std`, so `std::` keeps meaning the C++ standard
// library in a program that uses it.
#pragma once

#include "lang/prelude.h"
#include "lang/std_interop.h"
#include "std/arch.h"
#include "std/backtrace.h"
#include "std/boxed.h"
#include "std/collections.h"
#include "std/env.h"
#include "std/ffi.h"
#include "std/fs.h"
#include "std/fmt.h"
#include "std/io.h"
#include "std/net.h"
#include "std/os/fd.h"
#include "std/os/unix/fs.h"
#include "std/os/unix/net.h"
#include "std/os/unix/process.h"
#include "std/panic.h"
#include "std/path.h"
#include "std/process.h"
#include "std/random.h"
#include "std/slice.h"
#include "std/string.h"
#include "std/sync.h"
#include "std/thread.h"
#include "std/time.h"
#include "std/vec.h"

namespace nolm::prelude {
using ::nolm::std::collections::BinaryHeap;
using ::nolm::std::collections::BTreeMap;
using ::nolm::std::collections::BTreeSet;
using ::nolm::std::collections::HashMap;
using ::nolm::std::collections::HashSet;
using ::nolm::std::collections::VecDeque;
using ::nolm::std::ffi::OsStr;
using ::nolm::std::ffi::OsString;
using ::nolm::std::path::Path;
using ::nolm::std::path::PathBuf;
using ::nolm::std::sync::Arc;
using ::nolm::std::sync::Mutex;
using ::nolm::std::sync::RwLock;
using ::nolm::std::time::Duration;
using ::nolm::std::time::Instant;
using ::nolm::std::time::SystemTime;

// The modules, by their short names: `io::stdout()`, `env::var("HOME")`.
namespace backtrace = ::nolm::std::backtrace;
namespace collections = ::nolm::std::collections;
namespace env = ::nolm::std::env;
namespace ffi = ::nolm::std::ffi;
namespace fs = ::nolm::std::fs;
namespace io = ::nolm::std::io;
namespace net = ::nolm::std::net;
namespace panic = ::nolm::std::panic;
namespace path = ::nolm::std::path;
namespace process = ::nolm::std::process;
namespace slice = ::nolm::std::slice;
namespace sync = ::nolm::std::sync;
namespace thread = ::nolm::std::thread;
namespace time = ::nolm::std::time;
}  // namespace nolm::prelude
